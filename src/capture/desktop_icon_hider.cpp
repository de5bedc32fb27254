#include "capture/desktop_icon_hider.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QSettings>

namespace korvane {

Q_LOGGING_CATEGORY(lcDesktopIcons, "korvane.capture.desktopicons")

DesktopIconHider::DesktopIconHider(std::shared_ptr<DesktopIconBackend> backend, QSettings& settings)
    : backend_(std::move(backend)), settings_(settings) {
  if (!settings_.value(kHiddenKey, false).toBool()) return;
  // An earlier run hid the icons and never showed them again.
  isHidden_ = true;
  restore_ = settings_.value(kRestoreKey).toString().toStdString();
  const std::string hiddenBy = settings_.value(kBackendKey).toString().toStdString();
  if (hiddenBy != backend_->name()) {
    qCWarning(lcDesktopIcons).noquote()
        << "DesktopIconHider: the icons were hidden through" << QString::fromStdString(hiddenBy)
        << "- showing them through" << QString::fromStdString(backend_->name());
  }
  qCInfo(lcDesktopIcons).noquote()
      << "DesktopIconHider: showing the desktop icons left hidden by an earlier run";
  setHidden(false);
}

bool DesktopIconHider::setHidden(bool hidden) {
  if (hidden == isHidden_) return true;
  if (hidden) {
    std::optional<std::string> restore = backend_->hide();
    if (!restore) {
      qCWarning(lcDesktopIcons).noquote() << "DesktopIconHider: failed to set desktop icons through"
                                          << QString::fromStdString(backend_->name());
      return false;
    }
    restore_ = std::move(*restore);
    settings_.setValue(kHiddenKey, true);
    settings_.setValue(kRestoreKey, QString::fromStdString(restore_));
    settings_.setValue(kBackendKey, QString::fromStdString(backend_->name()));
    settings_.sync();
    isHidden_ = true;
    return true;
  }
  if (!backend_->show(restore_)) {
    qCWarning(lcDesktopIcons).noquote() << "DesktopIconHider: failed to set desktop icons through"
                                        << QString::fromStdString(backend_->name());
    return false;  // still hidden, and still noted for the next launch
  }
  settings_.remove(kHiddenKey);
  settings_.remove(kRestoreKey);
  settings_.remove(kBackendKey);
  settings_.sync();
  isHidden_ = false;
  restore_.clear();
  return true;
}

}  // namespace korvane
