#include <cstdio>

int main() {
  std::puts("Korvane 0.1: the project data model is built; the application window comes with the app shell.");
  return 0;
}
