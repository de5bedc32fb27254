#pragma once

// Every test binary runs with homes of its own. Before main() starts, HOME and the XDG data,
// cache, config and state homes are pointed at a fresh private folder of the process (removed
// when it ends), whoever started it: ctest under scripts/with-test-services or a developer
// running one binary by hand. So settings, caches (the typing samples), recordings and Qt's test
// folders of a test run never land among the user's files.
//
// A guard then checks after every test that none of those homes leads into the user's real home
// (a test that set one there and left it fails).

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::test {

// The real home folders of the user running the tests: the password database's and $HOME as
// the process found it.
const std::vector<std::filesystem::path>& realHomes();

// The private folder that holds this process's homes.
const std::filesystem::path& privateHomesRoot();

// The homes as they resolve now (HOME, and each XDG home or its default below HOME), as
// "NAME=path", that lie in a real home and outside the test folders; empty when none does.
std::vector<std::string> homesInRealHome();

}  // namespace korvane::test
