// The program-wide receiving of pastes and drops: an FLTK system handler
// sees each X event before FLTK does and takes over the answers that come
// in chunks, delivering the text to the widget that asked for it as FLTK
// would.
#include "widgets/paste_receiving.h"

#if !defined(_WIN32) && !defined(__APPLE__)

#include <cstddef>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Input_.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include "platform/clipboard.h"
#include "widgets/in_paste.h"

// The widget that asked FLTK for the selection or took a drop; FLTK keeps
// it for its own receiving and declares it for none of its users.
extern Fl_Widget* fl_selection_requestor;

namespace quorbit::widgets {
namespace {

// A widget that is no text input takes texts up to this size.
constexpr size_t kOtherWidgetBytes = size_t{64} << 20;

// The source of the drop under way, which is told when the drop is done;
// FLTK's own note of it is out of reach.
Window drop_source = 0;

size_t bytes_for(const Fl_Widget* widget) {
  // Room for maximum_size() characters of up to four bytes: a longer text
  // cannot fit, whatever it holds.
  if (const auto* input = dynamic_cast<const Fl_Input_*>(widget))
    return 4 * static_cast<size_t>(input->maximum_size());
  return kOtherWidgetBytes;
}

// As FLTK delivers a paste, so that the widget inserts it as usual.
void deliver(Fl_Widget* receiver, const std::string& text) {
  char* const event_text = Fl::e_text;
  const int event_length = Fl::e_length, event = Fl::e_number;
  Fl::e_text = const_cast<char*>(text.c_str());
  Fl::e_length = static_cast<int>(text.size());
  Fl::e_clipboard_type = Fl::clipboard_plain_text;
  receiver->handle(Fl::e_number = FL_PASTE);
  Fl::e_number = event;
  Fl::e_text = event_text;
  Fl::e_length = event_length;
}

// `taken`: whether the text was handed to the widget, so that the source
// knows the copy was made.
void tell_drop_source(Window target, bool taken) {
  XEvent finished{};
  finished.xclient.type = ClientMessage;
  finished.xclient.display = fl_display;
  finished.xclient.window = drop_source;
  finished.xclient.message_type = XInternAtom(fl_display, "XdndFinished", False);
  finished.xclient.format = 32;
  finished.xclient.data.l[0] = static_cast<long>(target);
  finished.xclient.data.l[1] = taken ? 1 : 0;
  finished.xclient.data.l[2] =
      taken ? static_cast<long>(XInternAtom(fl_display, "XdndActionCopy", False)) : None;
  XSendEvent(fl_display, drop_source, False, 0, &finished);
  drop_source = 0;
}

void note_drop(const XClientMessageEvent& message) {
  const Atom type = message.message_type;
  if (type == XInternAtom(fl_display, "XdndPosition", False) ||
      type == XInternAtom(fl_display, "XdndDrop", False))
    drop_source = static_cast<Window>(message.data.l[0]);
  else if (type == XInternAtom(fl_display, "XdndLeave", False))
    drop_source = 0;
}

// 1 when the answer was taken here, 0 to leave the event to FLTK.
int take_answer(const XSelectionEvent& answer) {
  Fl_Widget* const receiver = fl_selection_requestor;
  if (answer.property == None || !receiver) return 0;
  using Outcome = platform::SelectionText::Outcome;
  const platform::SelectionText read = platform::take_incremental_answer(
      fl_display, answer.requestor, answer.property, bytes_for(receiver));
  if (read.outcome == Outcome::toolkit) return 0;
  auto* const in_paste = dynamic_cast<InPaste*>(receiver);
  const bool delivered =
      read.outcome == Outcome::text && Fl::e_clipboard_type == Fl::clipboard_plain_text;
  if (delivered)
    deliver(receiver, read.text);
  else if (read.outcome == Outcome::too_long && in_paste)
    in_paste->paste_too_long_to_receive();
  else if (read.outcome == Outcome::failed && in_paste)
    in_paste->paste_broke_off(read.problem);
  // FLTK asks for a drop's text into XA_SECONDARY.
  if (answer.property == XA_SECONDARY && drop_source)
    tell_drop_source(answer.requestor, delivered);
  return 1;
}

int see_event_first(void* event, void*) {
  const XEvent& x = *static_cast<const XEvent*>(event);
  if (x.type == ClientMessage) note_drop(x.xclient);
  if (x.type == SelectionNotify) return take_answer(x.xselection);
  return 0;
}

}  // namespace

void receive_pastes_safely() {
  static bool installed = false;
  if (installed) return;
  Fl::add_system_handler(see_event_first, nullptr);
  installed = true;
}

}  // namespace quorbit::widgets

#else

namespace quorbit::widgets {

void receive_pastes_safely() {}

}  // namespace quorbit::widgets

#endif
