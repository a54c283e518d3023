// A one-line text input whose right mouse button offers "Paste" from the
// system clipboard; everything else is Fl_Input's own behaviour.
#pragma once

#include <FL/Fl_Input.H>

class InPaste : public Fl_Input {
 public:
  InPaste(int x, int y, int w, int h, const char* label = nullptr);
  ~InPaste() override;

  int handle(int event) override;

  // The menu entry's callback: pastes the clipboard into the InPaste `v`.
  static void Paste_CB(Fl_Widget* w, void* v);
};
