/* A library that the "needy" test module needs and that is kept out of its search path. */
__attribute__((visibility("default"))) int korvane_test_absent_answer(void) {
  return 42;
}
