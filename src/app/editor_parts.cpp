#include "app/editor_parts.h"

#include <QFileDialog>
#include <QStandardPaths>

#include <memory>
#include <vector>

#include "codetyping/typing_sounds.h"
#include "editor/sound_players.h"
#include "platform/desktop/file_manager.h"
#include "platform/pulse/voice_output.h"
#include "ui/export/export_dialog_view.h"
#include "ui/inspector/inspector_panel.h"
#include "ui/narration/narration_dialog.h"
#include "ui/preview/preview_frame_widget.h"
#include "ui/timeline/timeline_view.h"

namespace fs = std::filesystem;

namespace korvane::app {

namespace {

// The voices of playback's sounds: sounds and voices are kept from the start; the stream to
// PulseAudio is opened at the first sound, so that an editor that never plays a click keeps no
// stream open. A server that cannot be had is asked once (the output logs why) and the sounds
// stay silent.
class PlaybackVoices final : public media::SoundVoices {
 public:
  int sampleRate() const override { return output_.sampleRate(); }
  int addSound(std::vector<float> mono) override { return output_.addSound(std::move(mono)); }
  int addVoice() override { return output_.addVoice(); }
  void play(int voice, int sound, float gain) override {
    if (!tried_) {
      tried_ = true;
      started_ = output_.start();
    }
    if (started_) output_.play(voice, sound, gain);
  }

 private:
  PulseVoiceOutput output_;
  bool tried_ = false;
  bool started_ = false;
};

struct PlaybackSounds {
  std::shared_ptr<MouseClickSoundEngine> clicks;
  std::shared_ptr<CodeTypingSoundEngine> typing;
};

// Made once for the process: every editor window plays on the same voices.
const PlaybackSounds& playbackSounds() {
  static const PlaybackSounds sounds = [] {
    auto voices = std::make_shared<PlaybackVoices>();
    return PlaybackSounds{
        std::make_shared<MouseClickSoundPlayer>(voices, clickSoundCacheFile()),
        std::make_shared<CodeTypingSoundPlayer>(voices, codetyping::TypingSounds::shared().sampleFiles())};
  }();
  return sounds;
}

// The editors' sound engines: the sounds are made, written to the cache and decoded when the
// first editor window opens, never while the program starts.
class SharedClickSounds final : public MouseClickSoundEngine {
 public:
  void play(double volume) override { playbackSounds().clicks->play(volume); }
};

class SharedTypingSounds final : public CodeTypingSoundEngine {
 public:
  void play(int seed, double volume) override { playbackSounds().typing->play(seed, volume); }
};

}  // namespace

ui::ContentViewParts standardEditorParts() {
  ui::ContentViewParts parts;
  parts.frameView = [](EditorState& state, QWidget* parent) -> ui::FrameView* {
    // Ready before the first click of playback.
    playbackSounds();
    return new ui::PreviewFrameWidget(state, parent);
  };
  parts.timeline = [](EditorState& state, ui::EditorViewState& view, QWidget* parent) -> QWidget* {
    return new ui::timeline::TimelineView(state, view, parent);
  };
  parts.exportSheet = [](EditorState& state, QWidget* parent) -> QDialog* {
    return new ui::ExportDialogView(state, parent);
  };
  parts.narrationSheet = [](EditorState& state, QWidget* parent) -> QDialog* {
    return new ui::NarrationDialog(state, ui::NarrationServices::standard(), parent);
  };
  ui::inspector::installInspectorPanel(parts);
  return parts;
}

EditorServices standardEditorServices() {
  EditorServices services = EditorServices::standard();
  services.webcamFilterProcessor = std::make_shared<LoadedWebcamFilterProcessor>();
  services.chooseImageFile = [](const std::string& message) -> std::optional<fs::path> {
    const QString file = QFileDialog::getOpenFileName(
        nullptr, QString::fromStdString(message), dialogStartFolder(QStandardPaths::PicturesLocation),
        "Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff)");
    if (file.isEmpty()) return std::nullopt;
    return fs::path(file.toStdString());
  };
  services.clickSoundEngine = std::make_shared<SharedClickSounds>();
  services.typingSoundEngine = std::make_shared<SharedTypingSounds>();
  return services;
}

}  // namespace korvane::app
