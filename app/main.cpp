// Quorbit: shows the main window and serves it until no window is left.
#include <FL/Fl.H>

#include "app/simple_window.h"

int main() {
  SimpleWindow window(600, 400, " Quorbit");
  return Fl::run();
}
