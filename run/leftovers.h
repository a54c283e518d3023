// What killed preparations leave in a map folder: the temporary files of
// their maps and sequence, which no later preparation of another identifier
// would otherwise replace.
#pragma once

#include <string>

namespace quorbit::run {

// "<id>.quorbit-lock": held by the preparation of `run_id` in `map_folder`.
std::string identifier_lock_path(const std::string& map_folder, const std::string& run_id);

// Removes the temporaries ("<id>_xplor.map.part" and the like) of every
// identifier whose lock nobody holds, and those of `own_run_id`, whose lock
// the caller holds. A preparation under way keeps its own. Called with the
// folder's lock held, so that no preparation starts meanwhile.
void remove_leftover_temporaries(const std::string& map_folder, const std::string& own_run_id);

}  // namespace quorbit::run
