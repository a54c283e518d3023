// InPaste: Fl_Input plus a right-button "Paste" menu, and pastes that fit
// whole or not at all.
#include "widgets/in_paste.h"

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_utf8.h>
#if !defined(WIN32) && !defined(__APPLE__)
// fl_message_window, the hidden window through which FLTK holds the
// clipboard, is declared for FLTK's internal users only.
#define FL_INTERNALS
#include <FL/x.H>
#endif

#include "platform/clipboard.h"

namespace {

long characters(const char* text, int bytes) {
  return bytes > 0 ? fl_utf_nb_char(reinterpret_cast<const unsigned char*>(text), bytes) : 0;
}

#if !defined(WIN32) && !defined(__APPLE__)
// Whether an X window holding the selection is one of this program's, whose
// text FLTK hands over without the X transfer.
bool held_by_this_program(unsigned long window) {
  return window == fl_message_window || fl_find(window) != nullptr;
}
// The selection is read on a display connection of its own: let the server
// see first what this program's own copy (Fl::copy) has just asked for.
void let_the_server_catch_up() {
  if (fl_display) XSync(fl_display, False);
}
#else
bool held_by_this_program(unsigned long) { return false; }
void let_the_server_catch_up() {}
#endif

}  // namespace

InPaste::InPaste(int x, int y, int w, int h, const char* label)
    : Fl_Input(x, y, w, h, label) {}

InPaste::~InPaste() = default;

int InPaste::handle(int event) {
  // Both halves of a right click stay here, so Fl_Input never moves the
  // cursor or the selection for it and does not take the focus.
  if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE) {
    const Fl_Menu_Item menu[] = {
        {"Paste", 0, Paste_CB, this, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    };
    const Fl_Menu_Item* chosen = menu->popup(Fl::event_x(), Fl::event_y());
    if (chosen) chosen->do_callback(nullptr, chosen->user_data());
    return 1;
  }
  if (event == FL_RELEASE && Fl::event_button() == FL_RIGHT_MOUSE) return 1;
  // Fl_Input's own pastes (Control V, Shift Insert, the middle button) go
  // through paste_from too, so no paste reaches the toolkit's receiving.
  if (event == FL_KEYBOARD && is_paste_key()) {
    if (readonly()) return Fl_Input::handle(event);
    paste_from(1);
    return 1;
  }
  if (event == FL_RELEASE && Fl::event_button() == FL_MIDDLE_MOUSE && !readonly()) {
    Fl::event_is_click(0);  // no double click that would pick a word
    paste_from(0);
    return 1;
  }
  // Fl_Input would keep the start of a paste that does not fit and drop
  // the rest without a word.
  if (event == FL_PASTE && !paste_fits()) return 1;
  return Fl_Input::handle(event);
}

long InPaste::room_left() const {
  const int from = std::min(position(), mark()), to = std::max(position(), mark());
  const long kept = characters(value(), from) + characters(value() + to, size() - to);
  return std::max(0L, maximum_size() - kept);
}

bool InPaste::paste_fits() const {
  const long pasted = characters(Fl::event_text(), Fl::event_length());
  const long room = room_left();
  if (pasted <= room) return true;
  if (paste_refused_) paste_refused_(pasted, room);
  return false;
}

bool InPaste::is_paste_key() const {
  const int mods = Fl::event_state() & (FL_META | FL_CTRL | FL_ALT);
  const bool shift = Fl::event_state() & FL_SHIFT;
  if (Fl::event_key() == 'v') return mods == FL_COMMAND;
  if (Fl::event_key() == FL_Insert) return mods == 0 && shift;
  return false;
}

void InPaste::paste_from(int source) {
  namespace platform = quorbit::platform;
  using Outcome = platform::SelectionText::Outcome;
  // Room for maximum_size() characters of up to four bytes: a longer text
  // cannot fit, whatever it holds.
  const size_t bound = 4 * static_cast<size_t>(maximum_size());
  let_the_server_catch_up();
  const platform::SelectionText read = platform::read_selection(
      source == 1 ? platform::Selection::clipboard : platform::Selection::primary, bound,
      held_by_this_program);
  switch (read.outcome) {
    case Outcome::toolkit:
      Fl::paste(*this, source);
      break;
    case Outcome::text: {
      // Delivered as FLTK delivers a paste, so Fl_Input inserts it as usual.
      char* const event_text = Fl::e_text;
      const int event_length = Fl::e_length;
      Fl::e_text = const_cast<char*>(read.text.c_str());
      Fl::e_length = static_cast<int>(read.text.size());
      handle(FL_PASTE);
      Fl::e_text = event_text;
      Fl::e_length = event_length;
      break;
    }
    case Outcome::too_long:
      paste_too_long_to_receive();
      break;
    case Outcome::failed:
      paste_broke_off(read.problem);
      break;
    case Outcome::none:
      break;
  }
}

void InPaste::paste_too_long_to_receive() {
  if (paste_refused_) paste_refused_(kUncounted, room_left());
}

void InPaste::paste_broke_off(const std::string& problem) {
  if (paste_failed_) paste_failed_(problem);
}

void InPaste::Paste_CB(Fl_Widget*, void* v) {
  static_cast<InPaste*>(v)->paste_from(1);  // 1: the clipboard, not the selection
}
