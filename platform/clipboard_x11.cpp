// The X selection and clipboard, received on a display connection of our
// own: the owner is asked for UTF-8 text (Latin-1 text as a fallback) and
// answers in one property or, for a large text, in the incremental
// transfer (INCR) of the ICCCM, chunk by chunk. The connection is not
// FLTK's, so none of the transfer's events reaches FLTK's own receiving.
// Transfers that FLTK itself asked for (a drop, a paste into a plain
// input) are taken over here when they turn out to be incremental, on
// FLTK's connection, taking only the transfer's own events from its queue.
// The window waits meanwhile: a 10 MB text takes well under a second.
#include "platform/clipboard.h"

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>

namespace quorbit::platform {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = SelectionText::Outcome;

// An owner that says nothing for this long has gone away or hangs; the
// paste is given up rather than the window frozen.
constexpr std::chrono::seconds kQuietLimit{10};

SelectionText outcome(Outcome what, std::string problem = {}) {
  SelectionText result;
  result.outcome = what;
  result.problem = std::move(problem);
  return result;
}

SelectionText stopped_answering() {
  return outcome(Outcome::failed,
                 "The program that holds the copied text stopped answering, so nothing was "
                 "pasted; copy the text again and paste it once more.");
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

struct XFreeer {
  void operator()(unsigned char* data) const { XFree(data); }
};

// A property's value, as XGetWindowProperty hands it over.
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  std::unique_ptr<unsigned char, XFreeer> data;

  size_t bytes() const { return format == 32 ? items * sizeof(long) : items * (format / 8); }
};

class Receiver {
 public:
  // Receiving into a window of its own.
  Receiver(Display* display, size_t max_bytes)
      : display_(display),
        max_bytes_(max_bytes),
        window_(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)),
        own_window_(true),
        property_(XInternAtom(display, "QUORBIT_SELECTION", False)),
        incr_(XInternAtom(display, "INCR", False)) {
    XSelectInput(display_, window_, PropertyChangeMask);
  }
  // Receiving into another's window, which already hears its property
  // changes.
  Receiver(Display* display, size_t max_bytes, Window window, Atom property)
      : display_(display),
        max_bytes_(max_bytes),
        window_(window),
        own_window_(false),
        property_(property),
        incr_(XInternAtom(display, "INCR", False)) {}
  ~Receiver() {
    if (own_window_) XDestroyWindow(display_, window_);
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  bool answered_in_chunks() const {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, window_, property_, 0, 0, False, AnyPropertyType, &type, &format,
                       &items, &after, &data);
    if (data) XFree(data);
    return type == incr_;
  }

  // The rest of an answer that has come in chunks: the first look at the
  // property, which deletes it, asks for the first chunk.
  SelectionText take_chunks() {
    forget_earlier_changes();
    take_property();
    return receive_in_chunks();
  }

  SelectionText receive(Atom selection, Atom target) {
    XConvertSelection(display_, selection, target, property_, window_, CurrentTime);
    XEvent event;
    const bool answered = next_event(event, [this](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == window_;
    });
    if (!answered) return stopped_answering();
    if (event.xselection.property == None) return outcome(Outcome::none);
    forget_earlier_changes();
    // Reading deletes the property, which for INCR asks for the first chunk.
    const Property whole = take_property();
    if (whole.type == incr_) return receive_in_chunks();
    if (whole.format != 8) return outcome(Outcome::none);
    if (whole.bytes() > max_bytes_) return outcome(Outcome::too_long);
    return text_of(std::string(reinterpret_cast<const char*>(whole.data.get()), whole.bytes()),
                   whole.type);
  }

 private:
  // The owner puts each chunk into the property once we have deleted the
  // one before; an empty chunk ends the text. A text that grows past the
  // bound is still drained to its end, without keeping it, so the owner
  // finishes its transfer cleanly and keeps serving the clipboard.
  SelectionText receive_in_chunks() {
    std::string text;
    Atom type = None;
    bool too_long = false, not_text = false;
    for (;;) {
      XEvent event;
      const bool more = next_event(event, [this](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ &&
               e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
      });
      if (!more) return stopped_answering();
      const Property chunk = take_property();
      if (chunk.items == 0) break;
      type = chunk.type;
      not_text = not_text || chunk.format != 8;
      too_long = too_long || text.size() + chunk.bytes() > max_bytes_;
      if (too_long || not_text) {
        std::string().swap(text);
        continue;
      }
      text.append(reinterpret_cast<const char*>(chunk.data.get()), chunk.bytes());
    }
    if (not_text) return outcome(Outcome::none);
    if (too_long) return outcome(Outcome::too_long);
    return text_of(std::move(text), type);
  }

  // The owner's setting of the property that announced its answer is
  // still queued where the events before the answer were not passed over;
  // it must not be taken for the first chunk. Nothing newer can come
  // before the property is deleted.
  void forget_earlier_changes() {
    XEvent event;
    auto ours = [](Display*, XEvent* e, XPointer self) -> Bool {
      const auto* receiver = reinterpret_cast<const Receiver*>(self);
      return e->type == PropertyNotify && e->xproperty.window == receiver->window_ &&
             e->xproperty.atom == receiver->property_;
    };
    while (XCheckIfEvent(display_, &event, ours, reinterpret_cast<XPointer>(this))) {
    }
  }

  // The whole value of our property, which is deleted once read: that tells
  // an incremental owner to send the next chunk.
  Property take_property() {
    Property property;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A first look with no length tells the type and the size.
    XGetWindowProperty(display_, window_, property_, 0, 0, False, AnyPropertyType,
                       &property.type, &property.format, &property.items, &after, &data);
    if (data) XFree(data);
    data = nullptr;
    const long words = static_cast<long>((after + 3) / 4);
    XGetWindowProperty(display_, window_, property_, 0, words, True, AnyPropertyType,
                       &property.type, &property.format, &property.items, &after, &data);
    property.data.reset(data);
    return property;
  }

  // UTF-8 as it came; STRING is Latin-1, one byte per character.
  SelectionText text_of(std::string bytes, Atom type) const {
    SelectionText result = outcome(Outcome::text);
    if (type != XA_STRING) {
      result.text = std::move(bytes);
      return result;
    }
    for (const char byte : bytes) {
      const auto c = static_cast<unsigned char>(byte);
      if (c < 0x80) {
        result.text += static_cast<char>(c);
      } else {
        result.text += static_cast<char>(0xC0 | (c >> 6));
        result.text += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    if (result.text.size() > max_bytes_) return outcome(Outcome::too_long);
    return result;
  }

  // Waits for the event `wanted` accepts, leaving others in the queue for
  // whoever else reads this connection; false when the owner has been quiet
  // for kQuietLimit.
  template <typename Wanted>
  bool next_event(XEvent& event, Wanted wanted) {
    const auto give_up = Clock::now() + kQuietLimit;
    auto matches = [](Display*, XEvent* candidate, XPointer wanted_one) -> Bool {
      return (*reinterpret_cast<Wanted*>(wanted_one))(*candidate) ? True : False;
    };
    for (;;) {
      if (XCheckIfEvent(display_, &event, matches, reinterpret_cast<XPointer>(&wanted)))
        return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{ConnectionNumber(display_), POLLIN, 0};
      poll(&ready, 1, static_cast<int>(left.count()));
    }
  }

  Display* display_;
  size_t max_bytes_;
  Window window_;
  bool own_window_;
  Atom property_, incr_;
};

}  // namespace

SelectionText read_selection(Selection selection, size_t max_bytes, const OwnWindow& own_window) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display)
    return outcome(Outcome::failed, "The display could not be reached, so nothing was pasted.");
  const Atom name = selection == Selection::clipboard
                        ? XInternAtom(display.get(), "CLIPBOARD", False)
                        : XA_PRIMARY;
  const Window owner = XGetSelectionOwner(display.get(), name);
  if (owner == None) return outcome(Outcome::none);
  if (own_window && own_window(owner)) return outcome(Outcome::toolkit);
  Receiver receiver(display.get(), max_bytes);
  SelectionText text = receiver.receive(name, XInternAtom(display.get(), "UTF8_STRING", False));
  // An owner that has no UTF-8 to give may still have Latin-1 text.
  if (text.outcome == Outcome::none) text = receiver.receive(name, XA_STRING);
  return text;
}

SelectionText take_incremental_answer(void* display, unsigned long window,
                                      unsigned long property, size_t max_bytes) {
  Receiver receiver(static_cast<Display*>(display), max_bytes, window, property);
  if (!receiver.answered_in_chunks()) return outcome(Outcome::toolkit);
  return receiver.take_chunks();
}

}  // namespace quorbit::platform
