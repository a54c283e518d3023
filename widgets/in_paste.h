// A one-line text input whose right mouse button offers "Paste" from the
// system clipboard; everything else is Fl_Input's own behaviour, except that
// a paste too long for the input is refused whole instead of cut, and that
// on X11 the pasted text is received by our own code, which takes texts of
// any size, where FLTK 1.3's receiving crashes on those over about 1 MB.
#pragma once

#include <functional>
#include <string>

#include <FL/Fl_Input.H>

class InPaste : public Fl_Input {
 public:
  InPaste(int x, int y, int w, int h, const char* label = nullptr);
  ~InPaste() override;

  int handle(int event) override;

  // The menu entry's callback: pastes the clipboard into the InPaste `v`.
  static void Paste_CB(Fl_Widget* w, void* v);

  // Told of a paste that would take the text past maximum_size(): how many
  // characters it brought (kUncounted when it was too long even to be
  // received whole) and how many the input could still take. The text is
  // left as it was.
  static constexpr long kUncounted = -1;
  using PasteRefused = std::function<void(long pasted, long room)>;
  void on_paste_refused(PasteRefused refused) { paste_refused_ = std::move(refused); }

  // Told, in one sentence, of a paste whose transfer broke off.
  using PasteFailed = std::function<void(const std::string& problem)>;
  void on_paste_failed(PasteFailed failed) { paste_failed_ = std::move(failed); }

  // Told by the program-wide receiving (widgets/paste_receiving.h) of a
  // paste or drop it received for this input but could not deliver.
  void paste_too_long_to_receive();
  void paste_broke_off(const std::string& problem);

 private:
  long room_left() const;  // characters, the selection counted as gone
  bool paste_fits() const;
  // Pastes the clipboard (1) or the selection (0) at the cursor, as
  // Fl::paste does.
  void paste_from(int source);
  bool is_paste_key() const;

  PasteRefused paste_refused_;
  PasteFailed paste_failed_;
};
