// The rule for run identifiers, which become parts of file names and
// arguments on the batch program's command lines.
#pragma once

#include <string>

#include "platform/status.h"

namespace quorbit::run {

inline constexpr std::size_t kMaxRunIdLength = 40;

// Success for a short word of letters, digits, "_", "-" and "." that does not
// begin with "." or "-" and is not a Windows device name (CON, NUL, COM1...,
// which would turn "<id>.zarnpdbsequence" into a device). Otherwise one
// sentence that says what is accepted.
Status check_run_id(const std::string& run_id);

}  // namespace quorbit::run
