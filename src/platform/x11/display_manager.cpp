#include "platform/x11/display_manager.h"

#include <xcb/randr.h>

#include <QDebug>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include "platform/x11/display_list.h"
#include "platform/x11/x11_connection.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcDisplayManager, "korvane.x11.displays")

DisplayManager::DisplayManager(std::string displayName, QObject* parent)
    : QObject(parent), displayName_(std::move(displayName)) {}

DisplayManager::DisplayManager(Source source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {}

DisplayManager::~DisplayManager() = default;

DisplayManager& DisplayManager::shared() {
  static DisplayManager* instance = new DisplayManager();  // lives as long as the process
  return *instance;
}

void DisplayManager::refreshDisplays() {
  ++refreshCount_;
  x11::DisplayList list;
  try {
    if (source_.list) {
      list = source_.list();
    } else {
      if (!connection_ || connection_->broken()) connection_ = x11::Connection::open(displayName_);
      list = x11::queryDisplays(*connection_);
    }
  } catch (const std::exception& e) {
    // The previous list and selection stay; the next refresh asks again.
    qCWarning(lcDisplayManager).noquote() << "DisplayManager: cannot list the displays:" << e.what();
    emit refreshed();
    return;
  }

  names_ = std::move(list.names);
  const bool listChanged = list.displays != availableDisplays_;
  availableDisplays_ = std::move(list.displays);

  // The selection follows its display: a display still attached is taken from the new list
  // (its size or place may have changed); a display gone gives way to the first one.
  std::optional<ShareableDisplay> selection = selectedDisplay_;
  if (selection) {
    const auto same =
        std::find_if(availableDisplays_.begin(), availableDisplays_.end(),
                     [&](const ShareableDisplay& d) { return d.displayID == selection->displayID; });
    if (same != availableDisplays_.end())
      selection = *same;
    else
      selection.reset();
  }
  if (!selection && !availableDisplays_.empty()) selection = availableDisplays_.front();
  const bool selectionChanged = selection != selectedDisplay_;
  selectedDisplay_ = std::move(selection);

  if (listChanged) emit availableDisplaysChanged();
  if (selectionChanged) emit selectedDisplayChanged();
  emit refreshed();
}

void DisplayManager::setSelectedDisplay(const std::optional<ShareableDisplay>& display) {
  if (display == selectedDisplay_) return;
  selectedDisplay_ = display;
  emit selectedDisplayChanged();
}

std::vector<DisplayInfo> DisplayManager::displayInfos() const {
  std::vector<DisplayInfo> rows;
  rows.reserve(availableDisplays_.size());
  for (std::size_t i = 0; i < availableDisplays_.size(); ++i) {
    const ShareableDisplay& display = availableDisplays_[i];
    DisplayInfo row;
    row.displayID = display.displayID;
    row.name = i < names_.size() ? names_[i] : "Display " + std::to_string(display.displayID);
    row.width = display.width;
    row.height = display.height;
    row.frame = display.frame;
    row.isSelected = selectedDisplay_ && selectedDisplay_->displayID == display.displayID;
    rows.push_back(std::move(row));
  }
  return rows;
}

void DisplayManager::startMonitoringDisplayChanges() {
  if (isMonitoringDisplayChanges_) return;
  isMonitoringDisplayChanges_ = true;
  if (source_.list) {
    if (source_.watch) sourceWatch_ = source_.watch([this] { refreshDisplays(); });
    return;
  }
  try {
    // A connection of its own that only receives events, so that the round trips of the
    // refreshes never swallow them.
    watch_ = x11::Connection::open(displayName_);
    xcb_connection_t* c = watch_->get();
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, watch_->root(), XCB_CW_EVENT_MASK, &mask);
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present) {
      x11::reply(c, xcb_randr_query_version(c, 1, 5), xcb_randr_query_version_reply);
      randrFirstEvent_ = randr->first_event;
      xcb_randr_select_input(c, watch_->root(),
                             XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                 XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
    watch_->flush();
    notifier_ = new QSocketNotifier(watch_->fileDescriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DisplayManager::handleScreenEvents);
  } catch (const std::exception& e) {
    qCWarning(lcDisplayManager).noquote() << "DisplayManager: cannot watch for display changes:" << e.what();
    watch_.reset();
  }
}

void DisplayManager::handleScreenEvents() {
  if (!watch_) return;
  bool changed = false;
  while (xcb_generic_event_t* raw = xcb_poll_for_event(watch_->get())) {
    x11::Reply<xcb_generic_event_t> event(raw);
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_CONFIGURE_NOTIFY) {
      const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(raw);
      if (configure->window == watch_->root()) changed = true;
    } else if (randrFirstEvent_ != 0 && (type == randrFirstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                         type == randrFirstEvent_ + XCB_RANDR_NOTIFY)) {
      changed = true;
    }
  }
  if (watch_->broken()) {
    // The server went away: stop watching rather than spin on a dead socket.
    notifier_->setEnabled(false);
    qCWarning(lcDisplayManager).noquote() << "DisplayManager: the connection to the X display was lost";
    return;
  }
  // One refresh for everything one change sent (a monitor change sends several events).
  if (changed) refreshDisplays();
}

}  // namespace korvane
