#include "model/auto_duck.h"

namespace {

void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t std::hash<korvane::AudioTrackRef>::operator()(const korvane::AudioTrackRef& ref) const noexcept {
  std::size_t seed = static_cast<std::size_t>(ref.kind);
  if (ref.isMusic()) combine(seed, std::hash<korvane::Uuid>{}(ref.id));
  return seed;
}

std::size_t std::hash<korvane::AutoDuck>::operator()(const korvane::AutoDuck& duck) const noexcept {
  // std::hash<double> gives 0.0 and -0.0 the same hash, matching ==.
  std::size_t seed = std::hash<korvane::AudioTrackRef>{}(duck.parent);
  combine(seed, std::hash<double>{}(duck.threshold));
  combine(seed, std::hash<double>{}(duck.duckAmount));
  combine(seed, std::hash<double>{}(duck.attack));
  combine(seed, std::hash<double>{}(duck.release));
  return seed;
}
