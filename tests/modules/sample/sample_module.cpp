// A module for the loader's tests, built in several forms (CMakeLists.txt): its name, the
// Korvane version and interface version it says, and whether it has an entry point at all.

#include "modules/module_loader.h"
#include "sample/sample_interface.h"

#ifndef SAMPLE_WITHOUT_ENTRY
KORVANE_MODULE_ENTRY {
  static const korvane::test::SampleInterface sample{SAMPLE_ANSWER};
  static const korvane::modules::ModuleEntry entry{SAMPLE_NAME, SAMPLE_KORVANE_VERSION, SAMPLE_INTERFACE,
                                                   &sample};
  return &entry;
}
#endif

#ifdef SAMPLE_NEEDS_ABSENT
extern "C" int korvane_test_absent_answer();
extern "C" __attribute__((visibility("default"))) int korvane_sample_needs() {
  return korvane_test_absent_answer();
}
#endif
