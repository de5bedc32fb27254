#pragma once

// Conversions between the editor's region models and their stored records.
// Stored records carry no identifiers (except zoom and code-typing regions),
// so a region read back always gets a new one; zoom regions read back get
// transition lengths of 0.5 s each, which are not stored.

#include <filesystem>
#include <optional>
#include <vector>

#include "model/annotation.h"
#include "model/annotation_data.h"
#include "model/code_typing_region.h"
#include "model/project_records.h"
#include "model/regions.h"

namespace korvane {

ZoomRegionData toData(const ZoomRegionModel& region);
TrimRegionData toData(const TrimRegionModel& region);
SpeedRegionData toData(const SpeedRegionModel& region);
CameraPositionData toData(const CameraPositionModel& region);
AudioGainRegionData toData(const AudioGainRegionModel& region);
CodeTypingRegionData toData(const CodeTypingRegionModel& region);
// `fileName` is the path below `packageFolder` when the file lies inside it,
// else the file's last path component.
MusicRegionData toData(const BGMusicRegionModel& region, const std::filesystem::path& packageFolder);

ZoomRegionModel toModel(const ZoomRegionData& data);
TrimRegionModel toModel(const TrimRegionData& data);
SpeedRegionModel toModel(const SpeedRegionData& data);
CameraPositionModel toModel(const CameraPositionData& data);
AudioGainRegionModel toModel(const AudioGainRegionData& data);
// Keeps the stored identifier; nothing when it is no identifier or the
// language or theme names none of ours.
std::optional<CodeTypingRegionModel> toModel(const CodeTypingRegionData& data);

// Converts every element; the order is kept.
template <class Data, class Model>
std::vector<Data> toDataList(const std::vector<Model>& models) {
  std::vector<Data> out;
  out.reserve(models.size());
  for (const Model& m : models) out.push_back(toData(m));
  return out;
}

template <class Model, class Data>
std::vector<Model> toModelList(const std::vector<Data>& records) {
  std::vector<Model> out;
  out.reserve(records.size());
  for (const Data& d : records) out.push_back(toModel(d));
  return out;
}

// Annotations: every field through the stored form; records whose type names
// no annotation type are dropped.
std::vector<AnnotationData> toDataList(const std::vector<AnnotationModel>& annotations);
std::vector<AnnotationModel> annotationsFromData(const std::vector<AnnotationData>& records);

}  // namespace korvane
