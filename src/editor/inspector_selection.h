#pragma once

#include <string>

#include "model/uuid.h"

namespace korvane {

// What the inspector edits: one region or annotation (the first nine kinds,
// which carry its identifier) or one of the fixed panels.
struct InspectorSelection {
  enum class Kind {
    cameraPosition,
    zoomRegion,
    speedRegion,
    trimRegion,
    micGainRegion,
    systemGainRegion,
    musicRegion,
    annotation,
    codeTyping,
    none,
    background,
    screenRecording,
    camera,
    micAudio,
    systemAudio,
  };

  Kind kind = Kind::none;
  Uuid id;  // meaningful only for the kinds that carry an identifier

  static InspectorSelection of(Kind kind, const Uuid& id = Uuid()) {
    return {kind, carriesId(kind) ? id : Uuid()};
  }
  static InspectorSelection cameraPosition(const Uuid& id) { return of(Kind::cameraPosition, id); }
  static InspectorSelection zoomRegion(const Uuid& id) { return of(Kind::zoomRegion, id); }
  static InspectorSelection speedRegion(const Uuid& id) { return of(Kind::speedRegion, id); }
  static InspectorSelection trimRegion(const Uuid& id) { return of(Kind::trimRegion, id); }
  static InspectorSelection micGainRegion(const Uuid& id) { return of(Kind::micGainRegion, id); }
  static InspectorSelection systemGainRegion(const Uuid& id) { return of(Kind::systemGainRegion, id); }
  static InspectorSelection musicRegion(const Uuid& id) { return of(Kind::musicRegion, id); }
  static InspectorSelection annotation(const Uuid& id) { return of(Kind::annotation, id); }
  static InspectorSelection codeTyping(const Uuid& id) { return of(Kind::codeTyping, id); }

  static constexpr bool carriesId(Kind kind) { return kind <= Kind::codeTyping; }
  bool carriesId() const { return carriesId(kind); }

  // Same kind and, for the kinds that carry one, the same identifier.
  friend bool operator==(const InspectorSelection& a, const InspectorSelection& b) {
    return a.kind == b.kind && (!a.carriesId() || a.id == b.id);
  }
};

// Progress of the job that filters the webcam recording.
struct WebcamFilterStatus {
  enum class Kind { processing, failed, ready };

  Kind kind = Kind::ready;
  double progress = 0.0;  // processing: 0…1 as last reported
  std::string message;    // failed: the failure's description

  static WebcamFilterStatus processing(double progress) { return {Kind::processing, progress, {}}; }
  static WebcamFilterStatus failed(std::string message) { return {Kind::failed, 0.0, std::move(message)}; }
  static WebcamFilterStatus ready() { return {}; }

  friend bool operator==(const WebcamFilterStatus&, const WebcamFilterStatus&) = default;
};

}  // namespace korvane
