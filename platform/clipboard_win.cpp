// The Windows clipboard is handed over in one piece by GetClipboardData,
// which FLTK's own paste reads safely at any size: nothing to do here.
#include "platform/clipboard.h"

namespace quorbit::platform {

SelectionText read_selection(Selection, size_t, const OwnWindow&) {
  SelectionText result;
  result.outcome = SelectionText::Outcome::toolkit;
  return result;
}

}  // namespace quorbit::platform
