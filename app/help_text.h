// The text of the help window: the steps of a run, in eleven paragraphs,
// and after them what this version of Quorbit does itself.
#pragma once

// The steps of a run, as the help has always given them.
extern const char* const kHelpText;

// What this version does itself, where the steps send the user to other
// programs.
extern const char* const kHelpThisVersionText;

// Both, one after the other, as the help window shows them.
const char* help_window_text();
