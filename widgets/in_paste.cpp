// InPaste: Fl_Input plus a right-button "Paste" menu.
#include "widgets/in_paste.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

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
  return Fl_Input::handle(event);
}

void InPaste::Paste_CB(Fl_Widget*, void* v) {
  Fl::paste(*static_cast<Fl_Widget*>(v), 1);  // 1: the clipboard, not the selection
}
