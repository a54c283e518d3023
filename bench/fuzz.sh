#!/usr/bin/env bash
# Builds the fuzz targets with clang and the sanitizers, then runs each for
# a while with a random seed, starting from the committed seeds and kept
# findings.
#
#   bench/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target defaults to 600; the targets default to all four and
# run side by side, one per processor. New inputs go to the build folder's
# own corpus, never into the committed seeds. A finding stops its target and
# is written to <build>/findings/<target>/; the script then fails. Keep each
# finding in tests/fuzz/findings/<target>/ and give it a named unit test.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/fuzz/fuzz_common.sh"
seconds=${1:-600}
shift $(( $# > 0 ? 1 : 0 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${fuzz_all_targets[@]}")

fuzz_build_targets || exit 1

random_run() {
  # -timeout: an input that takes this long counts as a loop without end.
  fuzz_run_target "$1" "$fuzz_build/corpus/$1" "$fuzz_build/findings/$1" \
    -max_total_time="$seconds" -timeout=10
}

fuzz_side_by_side random_run "${targets[@]}"
fuzz_report "in ${seconds} s" "${targets[@]}"
