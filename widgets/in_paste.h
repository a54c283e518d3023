// A one-line text input whose right mouse button offers "Paste" from the
// system clipboard; everything else is Fl_Input's own behaviour, except that
// a paste too long for the input is refused whole instead of cut.
#pragma once

#include <functional>

#include <FL/Fl_Input.H>

class InPaste : public Fl_Input {
 public:
  InPaste(int x, int y, int w, int h, const char* label = nullptr);
  ~InPaste() override;

  int handle(int event) override;

  // The menu entry's callback: pastes the clipboard into the InPaste `v`.
  static void Paste_CB(Fl_Widget* w, void* v);

  // Told of a paste that would take the text past maximum_size(): how many
  // characters it brought and how many the input could still take. The
  // text is left as it was.
  using PasteRefused = std::function<void(long pasted, long room)>;
  void on_paste_refused(PasteRefused refused) { paste_refused_ = std::move(refused); }

 private:
  bool paste_fits() const;

  PasteRefused paste_refused_;
};
