// The player tests' entry point. Qt Multimedia's PulseAudio engine is torn down by
// static destructors at exit, after every test has finished, and libpulse can trip an
// assertion there when the engine's context goes before its last stream operation. The
// run's result must not depend on that teardown: leaks are checked first, then the
// process ends without the static destructors.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  std::fflush(nullptr);
  std::_Exit(result);
}
