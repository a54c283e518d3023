// Every paste and drop into any text field of the program, received safely:
// on X11, transfers that FLTK 1.3 asks for itself (Control V or the middle
// button in a plain input, a file chooser's file name, a drop) are taken
// over when they come in chunks, which FLTK's own receiving crashes on.
#pragma once

namespace quorbit::widgets {

// Installs the program-wide receiving; once is enough, more calls do
// nothing. Nothing to do on Windows, whose clipboard FLTK reads whole.
void receive_pastes_safely();

}  // namespace quorbit::widgets
