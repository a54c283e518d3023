// The descriptor is watched by FLTK's own select(), next to the display.
#include "app/fltk_event_loop.h"

#include <FL/Fl.H>

namespace {

struct Watch {
  int fd;
  bool readable = false;
};

void on_readable(FL_SOCKET, void* data) {
  auto* watch = static_cast<Watch*>(data);
  watch->readable = true;
  // Stop watching at once: a readable descriptor would otherwise wake every
  // later wait, such as the loop of a file chooser opened meanwhile.
  Fl::remove_fd(watch->fd, FL_READ);
}

}  // namespace

void FltkEventLoop::wait_until_readable(int fd) {
  Watch watch{fd};
  Fl::add_fd(fd, FL_READ, on_readable, &watch);
  // Fl::wait() without a time returns at once when no window is shown (the
  // user may Quit during the run); with one it always blocks in select().
  constexpr double forever = 1e20;
  while (!watch.readable) Fl::wait(forever);
}

void FltkEventLoop::messages_served() { Fl::flush(); }
