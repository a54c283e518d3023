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
declare -A runs=([ccp4_map]=15000 [xplor_map]=15000 [sequence]=400000 [run_id]=1500000)
seed=20261217

# Addresses reach the mutations through the compares libFuzzer watches, so
# the address layout is fixed as well where the system allows it.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fuzz_launcher="setarch $(uname -m) -R"
else
  echo "fuzz: cannot turn off address randomisation here; runs may differ slightly"
fi

fuzz_build_targets || exit 1

fixed_run() {
  local target=$1 work=$fuzz_build/fixed/$1
  # Everything the run depends on starts afresh: an empty corpus to write
  # to, and its own temporary folder, so the scratch paths are the same
  # from run to run. -reload=0: no rereading of the corpus on a clock. The
  # time-out only catches loops without end.
  rm -rf "$work"
  mkdir -p "$work/tmp"
  TMPDIR=$work/tmp fuzz_run_target "$target" "$work/corpus" "$work/findings" \
    -seed="$seed" -runs="${runs[$target]}" -timeout=120 -reload=0
}

fuzz_side_by_side fixed_run "${targets[@]}"
fuzz_report "(seed $seed)" "${targets[@]}"
