#include "platform/desktop/desktop_icons.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace korvane {

Q_LOGGING_CATEGORY(lcDesktop, "korvane.desktop")

namespace {

constexpr int kToolTimeoutMs = 5000;
const char* const kXfceChannel = "xfce4-desktop";
const char* const kXfceStyle = "/desktop-icons/style";
const char* const kXfceDefaultStyle = "2";  // file and launcher icons, when the property was never set

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> runTool(const std::string& tool, const std::vector<std::string>& arguments) {
  QStringList args;
  for (const std::string& a : arguments) args << QString::fromStdString(a);
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(QString::fromStdString(tool), args, QIODevice::ReadOnly);
  if (!process.waitForStarted(kToolTimeoutMs)) {
    qCWarning(lcDesktop).noquote() << "DesktopIconHider: cannot run" << QString::fromStdString(tool) << ":"
                                   << process.errorString();
    return std::nullopt;
  }
  if (!process.waitForFinished(kToolTimeoutMs)) {
    qCWarning(lcDesktop).noquote() << "DesktopIconHider:" << QString::fromStdString(tool) << "did not finish";
    process.kill();  // the child we started, by its handle
    process.waitForFinished(1000);
    return std::nullopt;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    qCInfo(lcDesktop).noquote() << "DesktopIconHider:" << QString::fromStdString(tool) << args.join(' ')
                                << "failed:" << QString::fromUtf8(process.readAllStandardError()).trimmed();
    return std::nullopt;
  }
  return process.readAllStandardOutput().toStdString();
}

const std::vector<GSettingsIconBackend::Switch>& GSettingsIconBackend::knownSwitches() {
  static const std::vector<Switch> switches = {
      {"org.nemo.desktop", "show-desktop-icons"},
      {"org.gnome.desktop.background", "show-desktop-icons"},
  };
  return switches;
}

std::unique_ptr<GSettingsIconBackend> GSettingsIconBackend::find(const std::string& tool) {
  for (const Switch& s : knownSwitches()) {
    const auto writable = runTool(tool, {"writable", s.schema, s.key});
    if (writable && trimmed(*writable) == "true") return std::make_unique<GSettingsIconBackend>(tool, s);
  }
  return nullptr;
}

std::optional<std::string> GSettingsIconBackend::hide() {
  const auto current = runTool(tool_, {"get", switch_.schema, switch_.key});
  if (!current) return std::nullopt;
  const std::string was = trimmed(*current) == "false" ? "false" : "true";
  if (!runTool(tool_, {"set", switch_.schema, switch_.key, "false"})) return std::nullopt;
  return was;
}

bool GSettingsIconBackend::show(const std::string& restore) {
  return runTool(tool_, {"set", switch_.schema, switch_.key, restore == "false" ? "false" : "true"})
      .has_value();
}

namespace {

// An icon style is a whole number; anything else (or nothing) means the default style.
std::string styleOrDefault(const std::string& value) {
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
    return std::string(kXfceDefaultStyle);
  return value;
}

}  // namespace

std::optional<std::string> XfconfIconBackend::hide() {
  // A property never set reads as a failure: xfdesktop then draws its default style.
  const auto current = runTool(tool_, {"--channel", kXfceChannel, "--property", kXfceStyle});
  std::string was = styleOrDefault(current ? trimmed(*current) : std::string());
  if (!runTool(tool_, {"--channel", kXfceChannel, "--property", kXfceStyle, "--create", "--type", "int",
                       "--set", "0"}))
    return std::nullopt;
  return was;
}

bool XfconfIconBackend::show(const std::string& restore) {
  const std::string style = styleOrDefault(restore);
  return runTool(tool_, {"--channel", kXfceChannel, "--property", kXfceStyle, "--create", "--type", "int",
                         "--set", style})
      .has_value();
}

std::optional<std::string> NoIconBackend::hide() {
  qCInfo(lcDesktop).noquote() << "DesktopIconHider: this desktop offers no way to hide its icons";
  return std::nullopt;
}

GSettingsIconBackend* DeferredGSettingsIconBackend::found() const {
  if (!looked_) {
    looked_ = true;
    found_ = GSettingsIconBackend::find(tool_);
  }
  return found_.get();
}

std::optional<std::string> DeferredGSettingsIconBackend::hide() {
  if (GSettingsIconBackend* backend = found()) return backend->hide();
  return NoIconBackend().hide();
}

bool DeferredGSettingsIconBackend::show(const std::string& restore) {
  GSettingsIconBackend* backend = found();
  return !backend || backend->show(restore);
}

std::shared_ptr<DesktopIconBackend> desktopIconBackend() {
  const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
  if (desktop.contains("XFCE", Qt::CaseInsensitive)) {
    const QString xfconf = QStandardPaths::findExecutable("xfconf-query");
    if (!xfconf.isEmpty()) return std::make_shared<XfconfIconBackend>(xfconf.toStdString());
  }
  const QString gsettings = QStandardPaths::findExecutable("gsettings");
  if (!gsettings.isEmpty()) return std::make_shared<DeferredGSettingsIconBackend>(gsettings.toStdString());
  return std::make_shared<NoIconBackend>();
}

}  // namespace korvane
