#include "capture/desktop_icon_hider.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <vector>

#include "support/temp_dir.h"

namespace korvane {
namespace {

// A backend that notes its calls and fails when told to.
class CountingBackend : public DesktopIconBackend {
 public:
  std::string name() const override { return "counting"; }
  std::optional<std::string> hide() override {
    calls.push_back("hide");
    if (fail) return std::nullopt;
    return std::string("style=2");
  }
  bool show(const std::string& restore) override {
    calls.push_back("show " + restore);
    return !fail;
  }
  std::vector<std::string> calls;
  bool fail = false;
};

class DesktopIconHiderTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  QSettings settings{QString::fromStdString((dir.path() / "settings.ini").string()), QSettings::IniFormat};
  std::shared_ptr<CountingBackend> backend = std::make_shared<CountingBackend>();
};

TEST_F(DesktopIconHiderTest, HidingTwiceCallsTheBackendOnce) {
  DesktopIconHider hider(backend, settings);
  EXPECT_TRUE(hider.setHidden(false));  // a fresh hider shows nothing
  EXPECT_TRUE(backend->calls.empty());
  EXPECT_TRUE(hider.setHidden(true));
  EXPECT_TRUE(hider.setHidden(true));
  EXPECT_TRUE(hider.isHidden());
  EXPECT_TRUE(hider.setHidden(false));
  EXPECT_FALSE(hider.isHidden());
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"hide", "show style=2"}));
  EXPECT_FALSE(settings.contains(DesktopIconHider::kHiddenKey));
}

TEST_F(DesktopIconHiderTest, AFailingBackendLeavesTheStateAsItWas) {
  DesktopIconHider hider(backend, settings);
  backend->fail = true;
  EXPECT_FALSE(hider.setHidden(true));
  EXPECT_FALSE(hider.isHidden());
  EXPECT_FALSE(settings.contains(DesktopIconHider::kHiddenKey));
  backend->fail = false;
  ASSERT_TRUE(hider.setHidden(true));
  backend->fail = true;
  EXPECT_FALSE(hider.setHidden(false));
  EXPECT_TRUE(hider.isHidden());  // still hidden, and still noted for the next launch
  EXPECT_TRUE(settings.value(DesktopIconHider::kHiddenKey).toBool());
}

// The application died with the icons hidden: the next launch shows them as they were.
TEST_F(DesktopIconHiderTest, TheNextLaunchRestoresIconsLeftHidden) {
  {
    DesktopIconHider hider(backend, settings);
    ASSERT_TRUE(hider.setHidden(true));
  }  // gone without showing them
  backend->calls.clear();
  DesktopIconHider next(backend, settings);
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"show style=2"}));
  EXPECT_FALSE(next.isHidden());
  EXPECT_FALSE(settings.contains(DesktopIconHider::kHiddenKey));
  backend->calls.clear();
  DesktopIconHider third(backend, settings);
  EXPECT_TRUE(backend->calls.empty());
}

}  // namespace
}  // namespace korvane
