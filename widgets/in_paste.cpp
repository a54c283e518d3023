// InPaste: Fl_Input plus a right-button "Paste" menu, and pastes that fit
// whole or not at all.
#include "widgets/in_paste.h"

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_utf8.h>

namespace {

long characters(const char* text, int bytes) {
  return bytes > 0 ? fl_utf_nb_char(reinterpret_cast<const unsigned char*>(text), bytes) : 0;
}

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
  // Fl_Input would keep the start of a paste that does not fit and drop
  // the rest without a word.
  if (event == FL_PASTE && !paste_fits()) return 1;
  return Fl_Input::handle(event);
}

bool InPaste::paste_fits() const {
  const int from = std::min(position(), mark()), to = std::max(position(), mark());
  const long kept = characters(value(), from) + characters(value() + to, size() - to);
  const long pasted = characters(Fl::event_text(), Fl::event_length());
  if (kept + pasted <= maximum_size()) return true;
  if (paste_refused_) paste_refused_(pasted, std::max(0L, maximum_size() - kept));
  return false;
}

void InPaste::Paste_CB(Fl_Widget*, void* v) {
  Fl::paste(*static_cast<Fl_Widget*>(v), 1);  // 1: the clipboard, not the selection
}
