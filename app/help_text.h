// The text of the help window: the steps of a run, in eleven paragraphs.
#pragma once

extern const char* const kHelpText;
