#include "platform/foldericon/folder_icon.h"

#include <QLoggingCategory>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

#if KORVANE_HAVE_GIO
#include <gio/gio.h>
#endif

namespace korvane::FolderIcon {

Q_LOGGING_CATEGORY(lcFolderIcon, "korvane.platform.foldericon")

namespace fs = std::filesystem;

namespace {

constexpr const char* kDesktopEntryGroup = "[Desktop Entry]";
constexpr std::uintmax_t kMaxDirectoryFileBytes = 1024 * 1024;

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    result.push_back(line);
  }
  return result;
}

bool isIconKey(const std::string& line) {
  const auto equals = line.find('=');
  return equals != std::string::npos && trimmed(std::string_view(line).substr(0, equals)) == "Icon";
}

#if KORVANE_HAVE_GIO
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using GFilePtr = std::unique_ptr<GFile, GObjectUnref>;

std::optional<std::string> setGioCustomIcon(const fs::path& folder, const fs::path& picture) {
  const GFilePtr folderFile(g_file_new_for_path(folder.c_str()));
  const GFilePtr pictureFile(g_file_new_for_path(picture.c_str()));
  std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(pictureFile.get()), &g_free);
  GError* error = nullptr;
  if (g_file_set_attribute_string(folderFile.get(), "metadata::custom-icon", uri.get(),
                                  G_FILE_QUERY_INFO_NONE, nullptr, &error))
    return std::nullopt;
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}
#endif

std::optional<std::string> writeDirectoryFile(const fs::path& folder, const std::string& icon) {
  const fs::path file = folder / ".directory";
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  std::string existing;
  if (status.type() != fs::file_type::not_found) {
    if (status.type() != fs::file_type::regular) return ".directory is not a plain file";
    if (fs::file_size(file, ec) > kMaxDirectoryFileBytes || ec) return ".directory is too large to read";
    std::ifstream in(file, std::ios::binary);
    if (!in) return ".directory cannot be read";
    existing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string text = directoryFileWithIcon(existing, icon);
  if (text == existing) return std::nullopt;

  // Written beside it and renamed over it.
  std::random_device random;
  const fs::path temporary = folder / (".directory." + std::to_string(random()) + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      fs::remove(temporary, ec);
      return ".directory cannot be written";
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return ".directory cannot be replaced: " + ec.message();
  }
  return std::nullopt;
}

}  // namespace

bool hasGio() {
#if KORVANE_HAVE_GIO
  return true;
#else
  return false;
#endif
}

std::string directoryFileWithIcon(const std::string& existing, const std::string& icon) {
  const std::string iconLine = "Icon=" + icon;
  std::vector<std::string> text = lines(existing);
  std::size_t group = 0;
  while (group < text.size() && trimmed(text[group]) != kDesktopEntryGroup) ++group;
  if (group == text.size()) {
    text.insert(text.begin(), {kDesktopEntryGroup, iconLine});
  } else {
    std::size_t line = group + 1;
    for (; line < text.size() && !trimmed(text[line]).starts_with('['); ++line) {
      if (isIconKey(text[line])) break;
    }
    if (line < text.size() && isIconKey(text[line]))
      text[line] = iconLine;
    else
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(group) + 1, iconLine);
  }
  std::string result;
  for (const std::string& line : text) result += line + "\n";
  return result;
}

Outcome setCustomIcon(const fs::path& folder, const std::string& pictureName) {
  const fs::path picture = folder / pictureName;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(picture, ec))) {
    const std::string missing = pictureName + " is not in the folder";
    return {missing, missing};
  }
  Outcome outcome;
#if KORVANE_HAVE_GIO
  outcome.gioError = setGioCustomIcon(folder, picture);
#else
  outcome.gioError = "GIO is not available";
#endif
  outcome.directoryFileError = writeDirectoryFile(folder, "./" + pictureName);
  if (outcome.gioError)
    qCDebug(lcFolderIcon).noquote() << "FolderIcon: no GIO custom icon for"
                                    << QString::fromStdString(folder.string()) << ":"
                                    << QString::fromStdString(*outcome.gioError);
  if (outcome.directoryFileError)
    qCWarning(lcFolderIcon).noquote()
        << "FolderIcon: no .directory icon for" << QString::fromStdString(folder.string()) << ":"
        << QString::fromStdString(*outcome.directoryFileError);
  return outcome;
}

}  // namespace korvane::FolderIcon
