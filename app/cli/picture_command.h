// quorbit-prepare's picture of a map (--picture): three sections through the
// density and its histogram in one PNG file, and the map's numbers on
// standard output; nothing else is written.
#pragma once

#include "app/cli/prepare_options.h"

namespace quorbit::cli {

// Writes the picture of `options.map_path` at `options.region` to
// `options.picture_path`; returns the command's exit status.
int write_picture_command(const PrepareOptions& options);

}  // namespace quorbit::cli
