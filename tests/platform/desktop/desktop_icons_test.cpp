#include "platform/desktop/desktop_icons.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A stand-in for a desktop's settings tool: a script that notes each argument list (one
// line, arguments separated by "|") and keeps the setting in a file.
class FakeTool {
 public:
  FakeTool(const std::string& name, const std::string& body) : tool_(dir_.path() / name) {
    std::ofstream script(tool_);
    script << "#!/bin/sh\n"
           << "log='" << log().string() << "'\nstate='" << state().string() << "'\n"
           << "printf '%s' \"$1\" >> \"$log\"; shift; for a in \"$@\"; do printf '|%s' \"$a\" >> \"$log\"; "
              "done; echo >> \"$log\"\n"
           << body;
    script.close();
    fs::permissions(tool_, fs::perms::owner_all);
  }
  std::string path() const { return tool_.string(); }
  fs::path log() const { return dir_.path() / "calls"; }
  fs::path state() const { return dir_.path() / "state"; }
  void setState(const std::string& value) const { std::ofstream(state()) << value << "\n"; }
  std::string stateValue() const {
    std::ifstream in(state());
    std::string value;
    std::getline(in, value);
    return value;
  }
  std::vector<std::string> calls() const {
    std::ifstream in(log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  test::TempDir dir_;
  fs::path tool_;
};

// gsettings with Nemo's schema installed and nothing else.
const char* const kGSettings = R"(set -- $(tail -n 1 "$log" | tr '|' ' ')
case "$1" in
  writable) if [ "$2" = org.nemo.desktop ]; then echo true; else echo "No such schema" >&2; exit 1; fi ;;
  get) cat "$state" ;;
  set) echo "$4" > "$state" ;;
esac
)";

TEST(GSettingsIconBackend, HidesThroughTheInstalledSchemaAndPutsTheValueBack) {
  FakeTool tool("gsettings", kGSettings);
  tool.setState("true");
  auto backend = GSettingsIconBackend::find(tool.path());
  ASSERT_TRUE(backend);
  const auto restore = backend->hide();
  ASSERT_TRUE(restore);
  EXPECT_EQ(tool.stateValue(), "false");
  EXPECT_TRUE(backend->show(*restore));
  EXPECT_EQ(tool.stateValue(), "true");
  EXPECT_EQ(tool.calls(), (std::vector<std::string>{"writable|org.nemo.desktop|show-desktop-icons",
                                                    "get|org.nemo.desktop|show-desktop-icons",
                                                    "set|org.nemo.desktop|show-desktop-icons|false",
                                                    "set|org.nemo.desktop|show-desktop-icons|true"}));
  // Icons the user had already switched off stay off.
  tool.setState("false");
  EXPECT_TRUE(backend->show(*backend->hide()));
  EXPECT_EQ(tool.stateValue(), "false");
}

TEST(GSettingsIconBackend, WithoutTheSchemaThereIsNoBackend) {
  FakeTool tool("gsettings", "echo 'No such schema' >&2; exit 1\n");
  EXPECT_FALSE(GSettingsIconBackend::find(tool.path()));
  EXPECT_EQ(tool.calls().size(), GSettingsIconBackend::knownSwitches().size());
  EXPECT_FALSE(GSettingsIconBackend::find((fs::path(tool.path()).parent_path() / "missing").string()));
}

TEST(GSettingsIconBackend, TheSwitchIsLookedForOnlyWhenTheIconsAreHidden) {
  FakeTool tool("gsettings", kGSettings);
  tool.setState("true");
  DeferredGSettingsIconBackend backend(tool.path());
  EXPECT_EQ(backend.name(), "gsettings");
  EXPECT_TRUE(tool.calls().empty()) << "nothing is run before the icons are hidden";
  const auto restore = backend.hide();
  ASSERT_TRUE(restore);
  EXPECT_EQ(tool.stateValue(), "false");
  EXPECT_TRUE(backend.show(*restore));
  EXPECT_EQ(tool.stateValue(), "true");
  EXPECT_EQ(tool.calls().front(), "writable|org.nemo.desktop|show-desktop-icons");
  EXPECT_EQ(tool.calls().size(), 4u) << "the switch is looked for once";

  FakeTool none("gsettings", "echo 'No such schema' >&2; exit 1\n");
  DeferredGSettingsIconBackend without(none.path());
  EXPECT_TRUE(without.canHide()) << "not known before the first try";
  EXPECT_FALSE(without.hide());
  EXPECT_FALSE(without.canHide());
  EXPECT_TRUE(without.show("true"));
}

TEST(XfconfIconBackend, SetsTheIconStyleToNoneAndBack) {
  FakeTool tool("xfconf-query", R"(case "$*" in
  *--set*) for a in "$@"; do last="$a"; done; echo "$last" > "$state" ;;
  *) [ -f "$state" ] && cat "$state" || { echo "Property does not exist" >&2; exit 1; } ;;
esac
)");
  XfconfIconBackend backend(tool.path());
  const auto restore = backend.hide();  // never set: the default style comes back
  ASSERT_TRUE(restore);
  EXPECT_EQ(*restore, "2");
  EXPECT_EQ(tool.stateValue(), "0");
  EXPECT_TRUE(backend.show(*restore));
  EXPECT_EQ(tool.stateValue(), "2");
  EXPECT_EQ(tool.calls().at(1),
            "--channel|xfce4-desktop|--property|/desktop-icons/style|--create|--type|int|--set|0");
}

TEST(DesktopIconBackends, AToolThatFailsHidesNothing) {
  FakeTool tool("xfconf-query", "exit 1\n");
  EXPECT_FALSE(XfconfIconBackend(tool.path()).hide());
  EXPECT_TRUE(XfconfIconBackend(tool.path()).canHide()) << "a switch that failed once may work later";
  EXPECT_FALSE(NoIconBackend().hide());
  EXPECT_FALSE(NoIconBackend().canHide());
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
