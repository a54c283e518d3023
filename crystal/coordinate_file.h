// What a coordinate file must be before gemmi reads it. For this folder only.
#pragma once

#include <string>

#include "platform/status.h"

namespace quorbit::crystal::detail {

// A plain file that is not compressed: gemmi would wait for ever on a pipe,
// and read a folder, a device or a gzip file as a text with no atoms.
// `named` begins the sentence ("The coordinate file m.pdb").
Status check_coordinate_file(const std::string& path, const std::string& named);

}  // namespace quorbit::crystal::detail
