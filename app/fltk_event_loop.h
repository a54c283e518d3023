// Serves the FLTK windows while the program waits for a descriptor.
#pragma once

#include "platform/process.h"

class FltkEventLoop : public quorbit::platform::EventLoop {
 public:
  // Blocks in FLTK's event wait, which also watches `fd`, so windows repaint
  // and answer clicks until `fd` becomes readable. No polling, no timer.
  void wait_until_readable(int fd) override;
  // Draws what the dispatched messages changed.
  void messages_served() override;
};
