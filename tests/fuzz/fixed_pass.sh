#!/usr/bin/env bash
# The fuzz pass of the test command: each target from the committed seeds
# and kept findings, with a fixed seed for a fixed number of runs, so the
# same code always gives the same verdict. About a minute per target on a
# 2-core machine; long random runs are bench/fuzz.sh's.
#
#   tests/fuzz/fixed_pass.sh [TARGET...]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/fuzz/fuzz_common.sh"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${fuzz_all_targets[@]}")

# Runs per target: the targets differ a thousandfold in speed.
declare -A runs=([ccp4_map]=15000 [xplor_map]=15000 [sequence]=400000 [run_id]=1500000 [mtz]=40000 [map_picture]=15000)
seed=20261217

fuzz_build_targets || exit 1

fixed_run() {
  local target=$1 work=$fuzz_build/fixed/$1 scratch
  # Everything the run depends on starts afresh: an empty corpus to write
  # to, and a temporary folder of its own whose path has the same length
  # wherever the repository lies, since the targets' paths go through code
  # whose coverage counts. -reload=0: no rereading of the corpus on a clock.
  # -use_cmp=0: the compares libFuzzer would otherwise feed back into its
  # mutations hold addresses, which differ with the address layout, the
  # environment and the arguments. The time-out only catches loops without
  # end.
  rm -rf "$work"
  mkdir -p "$work"
  scratch=$(mktemp -d /tmp/quorbit-fuzz-pass.XXXXXX) || return 1
  TMPDIR=$scratch fuzz_run_target "$target" "$work/corpus" "$work/findings" \
    -seed="$seed" -runs="${runs[$target]}" -timeout=120 -reload=0 -use_cmp=0
  rm -rf "$scratch"
}

fuzz_side_by_side fixed_run "${targets[@]}"
fuzz_report "(seed $seed)" "${targets[@]}"
