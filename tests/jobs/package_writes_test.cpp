// Background writes into a project's folder while Save As moves the project.

#include "jobs/package_writes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace korvane {
namespace {

void touch(const fs::path& folder) {
  std::ofstream(folder / "Preview.png") << "png";
}

TEST(PackageWrites, AWriteFollowsItsProjectAndNeverMakesARemovedFolderAnew) {
  test::TempDir dir;
  const fs::path recording = dir / "InProgress" / "recording-1";
  const fs::path package = dir / "Saved.korvane";
  const fs::path gone = dir / "InProgress" / "recording-2";
  fs::create_directories(recording);
  fs::create_directories(package);

  EXPECT_TRUE(packages::writeInto(recording, touch));
  EXPECT_TRUE(fs::exists(recording / "Preview.png"));

  // Save As: the recording is copied, moved and its folder removed; a write asked for the
  // recording ends in the package.
  {
    const auto hold = packages::holdWrites();
    packages::recordMove(recording / "", package);
    fs::remove_all(recording);
  }
  EXPECT_EQ(packages::whereNow(recording), package);
  EXPECT_TRUE(packages::writeInto(recording, touch));
  EXPECT_TRUE(fs::exists(package / "Preview.png"));
  EXPECT_FALSE(fs::exists(recording));

  // A folder removed without a move: nothing is written, nothing made.
  EXPECT_FALSE(packages::writeInto(gone, touch));
  EXPECT_FALSE(fs::exists(gone));
}

TEST(PackageWrites, ARemovalWaitsForAWriteUnderWay) {
  test::TempDir dir;
  const fs::path recording = dir / "recording-1";
  fs::create_directories(recording);
  std::mutex mutex;
  std::vector<std::string> order;
  const auto happened = [&](const char* what) {
    std::lock_guard lock(mutex);
    order.push_back(what);
  };
  std::promise<void> writing;
  std::promise<void> finish;
  std::thread writer([&, finished = finish.get_future()] {
    packages::writeInto(recording, [&](const fs::path& folder) {
      writing.set_value();
      finished.wait();
      touch(folder);
      happened("written");
    });
  });
  writing.get_future().wait();
  std::promise<void> removing;
  std::thread remover([&] {
    removing.set_value();
    const auto hold = packages::holdWrites();
    fs::remove_all(recording);
    happened("removed");
  });
  // However long the write takes, the removal comes after it.
  removing.get_future().wait();
  finish.set_value();
  writer.join();
  remover.join();
  EXPECT_EQ(order, (std::vector<std::string>{"written", "removed"}));
  EXPECT_FALSE(fs::exists(recording));
}

}  // namespace
}  // namespace korvane
