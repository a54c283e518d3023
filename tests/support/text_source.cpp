// Another program that hands a text over, as an editor does: dropped onto a
// window with the drag-and-drop protocol of X (XDND), or copied to the
// clipboard or selected for one paste. The text goes over in chunks (INCR)
// when it is larger than one X request should carry.
//
// Usage: text_source drop FILE X Y
//        text_source offer FILE clipboard|primary
// drop: drops the contents of FILE at the screen point (X, Y). Exit status
// 0 once the window has said the drop is finished, 2 when it refused it.
// offer: holds the clipboard or the selection with the contents of FILE and
// ends, with status 0, once one program has been handed the whole text; it
// prints "holding" once it holds it.
// Status 1 on any other failure (no window there, another program took the
// selection, or nothing asked for 20 seconds).
#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr long kVersion = 5;
constexpr std::chrono::seconds kQuietLimit{20};

struct Drop {
  Display* display = nullptr;
  Window source = None;
  Window target = None;
  std::string text;
  Atom utf8 = None, incr = None, selection = None, targets = None;
  // The chunked transfer under way: where to and how far.
  Window requestor = None;
  Atom property = None;
  size_t sent = 0;
  bool chunking = false;
  bool dropped = false;
  bool handed_over = false;  // one whole text has gone out

  Atom atom(const char* name) const { return XInternAtom(display, name, False); }

  void send(const char* type, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, 0, &event);
    XFlush(display);
  }

  void answer(const XSelectionRequestEvent& request) {
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    notify.xselection.time = request.time;
    notify.xselection.property = request.property;
    if (request.target == targets) {
      const Atom offered[] = {targets, utf8};
      XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(offered), 2);
    } else if (request.target == utf8 || request.target == XA_STRING ||
               request.target == atom("text/plain;charset=utf-8")) {
      if (text.size() <= kChunk) {
        XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
        handed_over = true;
      } else {
        const long size = static_cast<long>(text.size());
        XSelectInput(display, request.requestor, PropertyChangeMask);
        XChangeProperty(display, request.requestor, request.property, incr, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
        requestor = request.requestor;
        property = request.property;
        sent = 0;
        chunking = true;
      }
    } else {
      notify.xselection.property = None;
    }
    XSendEvent(display, request.requestor, False, 0, &notify);
    XFlush(display);
  }

  // The requestor deleted the last chunk: the next one, and an empty one
  // at the end.
  void next_chunk() {
    const size_t length = std::min(kChunk, text.size() - sent);
    XChangeProperty(display, requestor, property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data() + sent),
                    static_cast<int>(length));
    sent += length;
    if (length == 0) {
      chunking = false;
      handed_over = true;
      XSelectInput(display, requestor, NoEventMask);
    }
    XFlush(display);
  }
};

// The top-level window at the screen point that takes drops.
Window window_at(Display* display, int x, int y) {
  const Window root = DefaultRootWindow(display);
  Window child = None;
  int wx = 0, wy = 0;
  XTranslateCoordinates(display, root, root, x, y, &wx, &wy, &child);
  return child;
}

bool wait_event(Display* display, XEvent& event) {
  const auto give_up = std::chrono::steady_clock::now() + kQuietLimit;
  while (!XPending(display)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(left.count()));
  }
  XNextEvent(display, &event);
  return true;
}

Drop source_of(Display* display, const char* path, const char* selection) {
  Drop drop;
  drop.display = display;
  drop.source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  std::ifstream file(path, std::ios::binary);
  drop.text.assign(std::istreambuf_iterator<char>(file), {});
  drop.utf8 = drop.atom("UTF8_STRING");
  drop.incr = drop.atom("INCR");
  drop.selection = drop.atom(selection);
  drop.targets = drop.atom("TARGETS");
  XSetSelectionOwner(display, drop.selection, drop.source, CurrentTime);
  return drop;
}

// Serves the requests for the text and the transfers under way, passing
// other events to `other_event`; true once that says so or, with
// `until_handed_over`, once one whole text has gone out; false when
// nothing came for kQuietLimit or another program took the selection.
template <typename Other>
bool serve(Drop& drop, bool until_handed_over, Other other_event) {
  for (XEvent event; wait_event(drop.display, event);) {
    if (event.type == SelectionRequest) {
      drop.answer(event.xselectionrequest);
    } else if (event.type == PropertyNotify && drop.chunking &&
               event.xproperty.window == drop.requestor &&
               event.xproperty.atom == drop.property && event.xproperty.state == PropertyDelete) {
      drop.next_chunk();
    } else if (event.type == SelectionClear) {
      return false;
    } else if (other_event(event)) {
      return true;
    }
    if (until_handed_over && drop.handed_over) return true;
  }
  return false;
}

int drop(Display* display, const char* path, int x, int y) {
  Drop drop = source_of(display, path, "XdndSelection");
  drop.target = window_at(display, x, y);
  if (drop.target == None) return 1;
  drop.send("XdndEnter", kVersion << 24, static_cast<long>(drop.utf8));
  drop.send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime,
            static_cast<long>(drop.atom("XdndActionCopy")));
  bool refused = false;
  const bool finished = serve(drop, false, [&](const XEvent& event) {
    if (event.type != ClientMessage) return false;
    if (event.xclient.message_type == drop.atom("XdndStatus")) {
      refused = !(event.xclient.data.l[1] & 1);
      if (refused) drop.send("XdndLeave");
      if (!refused && !drop.dropped) drop.send("XdndDrop", 0, CurrentTime);
      drop.dropped = true;
      return refused;
    }
    return event.xclient.message_type == drop.atom("XdndFinished");
  });
  if (refused) return 2;
  return finished ? 0 : 1;
}

int offer(Display* display, const char* selection, const char* path) {
  Drop drop = source_of(display, path, selection);
  // Whoever started it may paste from here on.
  XSync(display, False);
  std::puts("holding");
  std::fflush(stdout);
  return serve(drop, true, [](const XEvent&) { return false; }) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  int status = 1;
  if (mode == "drop" && argc == 5) {
    status = drop(display, argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  } else if (mode == "offer" && argc == 4) {
    status = offer(display, std::string(argv[3]) == "primary" ? "PRIMARY" : "CLIPBOARD", argv[2]);
  } else {
    std::fprintf(stderr,
                 "usage: text_source drop FILE X Y\n"
                 "       text_source offer FILE clipboard|primary\n");
  }
  XCloseDisplay(display);
  return status;
}
