#pragma once

// Conversions between the editor's region models and their stored records.
// Stored records carry no identifiers (except zoom and code-typing regions),
// so a region read back gets a new one (a zoom region too; a code-typing
// region keeps its own); zoom regions read back get transition lengths of
// 0.5 s each, which are not stored.

#include <filesystem>
#include <optional>
#include <string>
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
// Writes an unknown language or theme that the region was read with back as
// it was read, while the region still uses the fallback.
CodeTypingRegionData toData(const CodeTypingRegionModel& region);
AnnotationData toData(const AnnotationModel& annotation);
// `fileName` is the path below `packageFolder` when the file lies inside it,
// else the file's last path component.
MusicRegionData toData(const BGMusicRegionModel& region, const std::filesystem::path& packageFolder);

ZoomRegionModel toModel(const ZoomRegionData& data);
TrimRegionModel toModel(const TrimRegionData& data);
SpeedRegionModel toModel(const SpeedRegionData& data);
CameraPositionModel toModel(const CameraPositionData& data);
AudioGainRegionModel toModel(const AudioGainRegionData& data);
// Keeps the stored identifier (a new one when the text is no identifier); a
// language or theme that names none of ours is kept as the region's unknown
// text and the fallback is used meanwhile.
CodeTypingRegionModel toModel(const CodeTypingRegionData& data);

// Loading a record from a project file: the model, or nothing when the
// record cannot be used. `note` says why it was skipped, or what was made of
// a record kept with something of it unknown; it stays empty otherwise.
//
// A zoom region is skipped when it ends before it starts, is empty, or is
// shorter than its shortest transitions (two 0.05 s eases, or two 0.02 s
// ramps for an instant one; ZoomRegionModel::canZoom): its keyframes would fall outside it and zoom
// the whole video. An annotation of an unknown type is skipped.
// Trim, speed, camera, gain, annotation, code-typing and music records over
// a span that ends before it starts, or is empty, are skipped too: such a
// region shows nowhere and an exporter would write a negative or empty
// length for it. A speed outside the offered range is brought into it
// (SpeedRegionModel::playedSpeed), with a note.
std::optional<ZoomRegionModel> loadRecord(const ZoomRegionData& data, std::string& note);
std::optional<TrimRegionModel> loadRecord(const TrimRegionData& data, std::string& note);
std::optional<SpeedRegionModel> loadRecord(const SpeedRegionData& data, std::string& note);
std::optional<CameraPositionModel> loadRecord(const CameraPositionData& data, std::string& note);
std::optional<AudioGainRegionModel> loadRecord(const AudioGainRegionData& data, std::string& note);
std::optional<CodeTypingRegionModel> loadRecord(const CodeTypingRegionData& data, std::string& note);
std::optional<AnnotationModel> loadRecord(const AnnotationData& data, std::string& note);

// Empty when [start, end) is a finite span of some length; else the note
// that skips a record of the `kind` ("trim region") over it.
std::optional<std::string> spanProblem(const std::string& kind, double start, double end);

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
