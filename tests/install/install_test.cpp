// `cmake --install` puts the commands, the desktop entry, the MIME type, the
// thumbnailer entry and the icons in the XDG places below any prefix, and
// `cpack -G DEB` makes a Debian package of the same files that depends on the
// packages of every library the commands load and recommends those that only the modules load.

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const char* const kCommands[] = {"korvane", "korvane-thumbnailer", "korvane-preview"};
// The modules installed in lib/korvane (this build has LiveKit's client and libimobiledevice).
const char* const kModules[] = {"speech", "filters", "recognition", "livekit", "imobiledevice"};
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

struct Ran {
  int exitCode = -1;
  std::string out;
  std::string err;
};

Ran run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  Ran result;
  if (!process.waitForStarted(60000) || !process.waitForFinished(300000)) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << " did not run";
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

QString str(const fs::path& path) {
  return QString::fromStdString(path.string());
}

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files below the prefix that an installation holds.
std::vector<std::string> installedFiles() {
  std::vector<std::string> files;
  for (const char* command : kCommands) files.push_back(std::string("bin/") + command);
  files.push_back("share/applications/korvane.desktop");
  files.push_back("share/mime/packages/korvane.xml");
  files.push_back("share/thumbnailers/korvane.thumbnailer");
  files.push_back("share/icons/hicolor/scalable/apps/korvane.svg");
  files.push_back("share/doc/korvane/README.md");
  files.push_back("share/doc/korvane/docs/speech-models.md");  // a page the README links to
  files.push_back("share/doc/korvane/copyright");              // names the segmentation model's licence
  files.push_back("share/korvane/models/selfie_segmentation.tflite");  // fetched by scripts/install-deps
  files.push_back("lib/korvane/rtc-node.linux-x64-gnu.node");  // LiveKit's client, from scripts/install-deps
  files.push_back("lib/korvane/libkorvane-napi-stub.so");
  // The engines, loaded by the program when their feature is first used.
  for (const char* module : kModules) files.push_back(std::string("lib/korvane/korvane-") + module + ".so");
  for (const int size : kIconSizes)
    files.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                    "/apps/korvane.png");
  return files;
}

void expectInstalledBelowPrefix(const TempDir& dir) {
  const fs::path prefix = dir / "prefix";
  const Ran install =
      run(KORVANE_CMAKE_COMMAND, {"--install", KORVANE_BUILD_DIR, "--prefix", str(prefix), "--strip"});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

  for (const std::string& file : installedFiles()) EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  for (const char* command : kCommands) {
    const fs::perms perms = fs::status(prefix / "bin" / command).permissions();
    EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << command;
  }
  for (const int size : kIconSizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(QImage(str(prefix / "share/icons/hicolor" / name / "apps/korvane.png")).size(),
              QSize(size, size));
  }

  // The desktop entry is valid, opens a project named to it and handles the package type.
  const fs::path desktop = prefix / "share/applications/korvane.desktop";
  const Ran validate = run("desktop-file-validate", {str(desktop)});
  EXPECT_EQ(validate.exitCode, 0) << validate.out << validate.err;
  EXPECT_EQ(validate.out + validate.err, "") << "no warnings or hints either";
  const std::string entry = readText(desktop);
  EXPECT_NE(entry.find("\nExec=korvane %f\n"), std::string::npos);
  EXPECT_NE(entry.find("\nIcon=korvane\n"), std::string::npos);
  EXPECT_NE(entry.find("\nMimeType=application/x-korvane-project;\n"), std::string::npos);

  const std::string thumbnailer = readText(prefix / "share/thumbnailers/korvane.thumbnailer");
  EXPECT_NE(thumbnailer.find("\nExec=korvane-thumbnailer -s %s %i %o\n"), std::string::npos);
  EXPECT_NE(thumbnailer.find("\nMimeType=application/x-korvane-project;\n"), std::string::npos);

  // The MIME database built from the prefix's packages knows the type by its name.
  QProcessEnvironment withPrefix = QProcessEnvironment::systemEnvironment();
  withPrefix.insert("XDG_DATA_DIRS", str(prefix / "share") + ":/usr/share");
  const Ran mime = run("update-mime-database", {str(prefix / "share/mime")}, withPrefix);
  EXPECT_EQ(mime.exitCode, 0) << mime.err;
  EXPECT_EQ(mime.err, "");
  EXPECT_TRUE(fs::exists(prefix / "share/mime/application/x-korvane-project.xml"));
  EXPECT_NE(readText(prefix / "share/mime/globs2").find(":application/x-korvane-project:*.korvane"),
            std::string::npos);

  // The installed thumbnailer runs from its place.
  fs::create_directories(dir / "p.korvane");
  QImage picture(64, 36, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(str(dir / "p.korvane/Preview.png")));
  const Ran thumbnail =
      run(str(prefix / "bin/korvane-thumbnailer"), {"-s", "128", str(dir / "p.korvane"), str(dir / "t.png")});
  EXPECT_EQ(thumbnail.exitCode, 0) << thumbnail.err;
  EXPECT_EQ(QImage(str(dir / "t.png")).size(), QSize(128, 128));
}

// The Debian packages that hold the shared libraries a program names itself
// (sanitizer run-times aside: they belong to the test build only).
std::set<std::string> packagesOfLibraries(const fs::path& program) {
  std::set<std::string> packages;
  const Ran needed = run("readelf", {"-d", str(program)});
  EXPECT_EQ(needed.exitCode, 0) << needed.err;
  const Ran ldd = run("ldd", {str(program)});
  EXPECT_EQ(ldd.exitCode, 0) << ldd.err;
  static const QRegularExpression neededLine(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  // Each library's path as the loader finds it, and as dpkg may know it: Debian 12 merges /lib
  // into /usr/lib, and dpkg knows each file under one of the two.
  std::vector<std::pair<std::string, QStringList>> libraries;
  QStringList paths;
  auto names = neededLine.globalMatch(QString::fromStdString(needed.out));
  while (names.hasNext()) {
    const QString library = names.next().captured(1);
    if (library.startsWith("libasan.") || library.startsWith("libubsan.")) continue;
    const QRegularExpression resolved("^\\s*" + QRegularExpression::escape(library) + R"( => (\S+))",
                                      QRegularExpression::MultilineOption);
    const QRegularExpressionMatch where = resolved.match(QString::fromStdString(ldd.out));
    EXPECT_TRUE(where.hasMatch()) << library.toStdString() << " is not found";
    if (!where.hasMatch()) continue;
    const QString path = where.captured(1);
    const QString other = path.startsWith("/usr/") ? path.mid(4) : "/usr" + path;
    libraries.emplace_back(library.toStdString(), QStringList{path, other});
    paths << path << other;
  }
  if (libraries.empty()) return packages;
  // One question for all of them ("package[:arch][, package...]: path" per file found; a path
  // that no package holds is told of on the error output only).
  const Ran owners = run("dpkg", QStringList{"-S"} + paths);
  std::map<std::string, std::string> ownerOf;
  std::istringstream lines(owners.out);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    ownerOf[line.substr(colon + 2)] = line.substr(0, line.find_first_of(":,"));
  }
  for (const auto& [library, candidates] : libraries) {
    std::string owner;
    for (const QString& path : candidates)
      if (const auto found = ownerOf.find(path.toStdString()); found != ownerOf.end()) owner = found->second;
    EXPECT_FALSE(owner.empty()) << library << " belongs to no package";
    if (!owner.empty()) packages.insert(owner);
  }
  return packages;
}

void expectDebianPackage(const TempDir& dir) {
  // Quick compression: the contents and the control fields are what count here.
  const Ran cpack =
      run(KORVANE_CPACK_COMMAND, {"-G", "DEB", "--config", KORVANE_BUILD_DIR "/CPackConfig.cmake", "-B",
                                  str(dir.path()), "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=zstd"});
  ASSERT_EQ(cpack.exitCode, 0) << cpack.out << cpack.err;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << cpack.out;

  const Ran contents = run("dpkg-deb", {"-c", str(deb)});
  ASSERT_EQ(contents.exitCode, 0) << contents.err;
  for (const std::string& file : installedFiles())
    EXPECT_NE(contents.out.find(" ./usr/" + file + "\n"), std::string::npos) << file << " in\n"
                                                                             << contents.out;

  const Ran fields = run("dpkg-deb", {"-f", str(deb), "Package", "Depends", "Recommends"});
  ASSERT_EQ(fields.exitCode, 0) << fields.err;
  EXPECT_NE(fields.out.find("Package: korvane\n"), std::string::npos) << fields.out;
  const auto field = [&](const std::string& name) {
    std::set<std::string> packages;
    const auto at = fields.out.find("\n" + name + ": ");
    if (at == std::string::npos) return packages;
    const auto from = at + name.size() + 3;
    const std::string line = fields.out.substr(from, fields.out.find('\n', from) - from);
    for (const QString& package :
         QString::fromStdString(line).split(QRegularExpression(R"([,\s]+)"), Qt::SkipEmptyParts))
      packages.insert(package.toStdString());
    return packages;
  };
  const std::set<std::string> depends = field("Depends");
  const std::set<std::string> recommends = field("Recommends");
  ASSERT_FALSE(depends.empty()) << fields.out;
  std::set<std::string> programs;
  for (const char* command : kCommands) {
    for (const std::string& package :
         packagesOfLibraries(fs::path(KORVANE_BUILD_DIR) / "src" /
                             (std::string(command) == "korvane" ? "app" : "thumbnailer") / command)) {
      programs.insert(package);
      EXPECT_TRUE(depends.contains(package))
          << command << " loads a library of " << package
          << ", which scripts/install-deps does not list among the run-time packages";
    }
  }
  // The modules are loaded when their feature is first used: the packages that only they need
  // are recommended, so that Korvane installs and starts without the engines.
  for (const char* module : kModules) {
    const std::string file = std::string("korvane-") + module + ".so";
    for (const std::string& package :
         packagesOfLibraries(fs::path(KORVANE_BUILD_DIR) / "lib/korvane" / file)) {
      if (programs.contains(package)) continue;
      EXPECT_TRUE(recommends.contains(package))
          << file << " loads a library of " << package
          << ", which scripts/install-deps does not list among the modules' run-time packages";
      EXPECT_FALSE(depends.contains(package))
          << package << ", which only " << file << " needs, is a dependency of the package";
    }
  }
}

TEST(Install, IntoAPrefixAndAsADebianPackage) {
  // One after the other, each removed before the next: the copies of the program are large.
  {
    SCOPED_TRACE("cmake --install");
    TempDir dir;
    expectInstalledBelowPrefix(dir);
  }
  {
    SCOPED_TRACE("cpack -G DEB");
    TempDir dir;
    expectDebianPackage(dir);
  }
}

}  // namespace
}  // namespace korvane
