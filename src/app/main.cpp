#include <cstdio>

int main() {
  std::puts(
      "Korvane 0.1\n"
      "Built so far: the project data model, the media layer, the editor state and the capture engine.\n"
      "The application window is not there yet: it comes with the application shell.");
  return 0;
}
