#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_platform.h"

class QSocketNotifier;

namespace korvane {

namespace x11 {
class Connection;
struct DisplayList;
}  // namespace x11

// One row of the display menu.
struct DisplayInfo {
  std::uint32_t displayID = 0;
  std::string name;
  int width = 0;
  int height = 0;
  RectD frame;
  bool isSelected = false;

  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// The displays that can be recorded, the one the user chose, and a menu row for each. The
// list comes from the X server's RandR monitors (see queryDisplays in display_list.h), or from
// another source (a Wayland compositor's outputs), and is reloaded by itself when the screen
// configuration changes, once monitoring has started. Confined to the main thread; change
// signals fire only when a value really changes.
class DisplayManager : public QObject {
  Q_OBJECT

 public:
  // Where the displays come from other than an X server.
  struct Source {
    // The displays and their names; throws when they cannot be had.
    std::function<x11::DisplayList()> list;
    // Calls `changed` on the main thread whenever the displays may have changed, until the
    // holder it returns is dropped; none (or an empty holder): they are read at refreshes only.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watch;
  };

  // Uses the X display `displayName` (empty: $DISPLAY), connecting on first need.
  explicit DisplayManager(std::string displayName = {}, QObject* parent = nullptr);
  explicit DisplayManager(Source source, QObject* parent = nullptr);
  ~DisplayManager() override;

  // The process-wide instance, on $DISPLAY, made on first use.
  static DisplayManager& shared();

  // Reloads the list and repairs the selection. Never fails towards the caller: when the X
  // server cannot be asked, the list and the selection keep their values.
  void refreshDisplays();
  // Installs the screen-change watch the first time; later calls do nothing.
  void startMonitoringDisplayChanges();

  const std::vector<ShareableDisplay>& availableDisplays() const { return availableDisplays_; }
  const std::optional<ShareableDisplay>& selectedDisplay() const { return selectedDisplay_; }
  // Callers pass one of availableDisplays() (or none).
  void setSelectedDisplay(const std::optional<ShareableDisplay>& display);

  // One row per available display, in the same order; computed on every call.
  std::vector<DisplayInfo> displayInfos() const;

  // How many refreshes have run (each screen change causes one).
  int refreshCount() const { return refreshCount_; }

 signals:
  void availableDisplaysChanged();
  void selectedDisplayChanged();
  // After every refresh, whether or not anything changed.
  void refreshed();

 private:
  void handleScreenEvents();

  std::string displayName_;
  Source source_;
  std::shared_ptr<void> sourceWatch_;
  std::unique_ptr<x11::Connection> connection_;
  std::unique_ptr<x11::Connection> watch_;
  QSocketNotifier* notifier_ = nullptr;
  std::uint8_t randrFirstEvent_ = 0;

  std::vector<ShareableDisplay> availableDisplays_;
  std::vector<std::string> names_;  // one per available display
  std::optional<ShareableDisplay> selectedDisplay_;
  bool isMonitoringDisplayChanges_ = false;
  int refreshCount_ = 0;
};

}  // namespace korvane
