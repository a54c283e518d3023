// Reading the text of the system clipboard or the X selection ourselves,
// where the toolkit's own transfer cannot be trusted with a large text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quorbit::platform {

enum class Selection {
  primary,    // X's selected text, pasted with the middle button
  clipboard,  // what the user copied
};

struct SelectionText {
  enum class Outcome {
    text,       // `text` holds the whole text, UTF-8
    none,       // nothing to paste: no owner, or no text on offer
    too_long,   // the text is longer than the bound asked for; none was kept
    failed,     // the transfer broke off; `problem` says why
    toolkit,    // read it with the toolkit's own paste (see read_selection)
  };
  Outcome outcome = Outcome::none;
  std::string text;
  std::string problem;
};

// Whether the window holding a selection belongs to this program, given the
// window's system id. Its text is then delivered inside the program.
using OwnWindow = std::function<bool(unsigned long window)>;

// The text of `selection`, at most `max_bytes` bytes of UTF-8.
//
// On X11 the transfer is done here, on a display connection of its own,
// including the incremental transfer (INCR) that owners use for texts of
// more than a few hundred kilobytes: FLTK 1.3's own receiving of INCR
// overruns its buffer and crashes. A transfer that would go past
// `max_bytes` is not kept (a chunked one is read to its end and dropped),
// so memory stays bounded.
// When a window of this program owns the selection, or on Windows (whose
// clipboard the toolkit reads in one piece), the outcome is `toolkit`.
SelectionText read_selection(Selection selection, size_t max_bytes, const OwnWindow& own_window);

// X11: the rest of a transfer that the toolkit asked for itself, on its own
// display connection, once the owner's SelectionNotify for the requestor
// `window` and its `property` has come. When the owner answers in chunks
// (INCR), which FLTK 1.3's receiving crashes on, they are taken here as by
// read_selection, within `max_bytes`; any other answer is left to the
// toolkit (outcome `toolkit`). Only the transfer's own events are taken from
// the connection's queue. `display` is the toolkit's X Display.
SelectionText take_incremental_answer(void* display, unsigned long window,
                                      unsigned long property, size_t max_bytes);

}  // namespace quorbit::platform
