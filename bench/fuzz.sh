#!/usr/bin/env bash
# Builds the fuzz targets with clang and the sanitizers, then runs each for
# a while, starting from the committed seeds and kept findings.
#
#   bench/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target defaults to 600; the targets default to all four and
# run side by side, one per processor. New inputs go to the build folder's
# own corpus, never into the committed seeds. A finding stops its target and
# is written to <build>/findings/<target>/; the script then fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORBIT_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-600}
shift $(( $# > 0 ? 1 : 0 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(ccp4_map xplor_map sequence run_id)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQUORBIT_FUZZ=ON -DQUORBIT_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" >/dev/null || exit 1

run_target() {
  local target=$1 seeds=$root/tests/fuzz
  local corpus=$build/corpus/$target findings=$build/findings/$target
  mkdir -p "$corpus" "$findings"
  local inputs=("$corpus" "$seeds/corpus/$target")
  [ -d "$seeds/findings/$target" ] && inputs+=("$seeds/findings/$target")
  # -timeout: an input that takes this long counts as a loop without end.
  # -malloc_limit_mb: the inputs are a few kilobytes, so an allocation of
  # 64 MiB means a size taken from a header without checking it.
  "$build/tests/fuzz/quorbit_fuzz_$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=1024 -malloc_limit_mb=64 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${inputs[@]}" >"$build/$target.log" 2>&1
  echo $? >"$build/$target.status"
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do sleep 1; done
  run_target "$target" &
done
wait

status=0
for target in "${targets[@]}"; do
  result=$(cat "$build/$target.status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log")
  if [ "$result" = 0 ]; then
    echo "fuzz $target: ${runs:-?} runs in ${seconds} s, no finding"
  else
    status=1
    echo "fuzz $target: FINDING after ${runs:-?} runs (exit $result); log: $build/$target.log"
    grep -E "Contract broken|ERROR: |SUMMARY|Test unit written" -A2 "$build/$target.log" | head -20
  fi
done
exit $status
