// Quorbit: shows the main window and serves it until no window is left.
#include <FL/Fl.H>

#include <cstdio>
#include <exception>

#include "app/simple_window.h"
#include "widgets/paste_receiving.h"

// Nothing is meant to throw out of the window; should a library call do so
// all the same, the program ends with one sentence and status 1 rather than
// with the runtime's abort.
int main() {
  try {
    quorbit::widgets::receive_pastes_safely();
    SimpleWindow window(600, 400, " Quorbit");
    return Fl::run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quorbit: stopped by an unexpected error: %s.\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "quorbit: stopped by an unexpected error.\n");
  }
  return 1;
}
