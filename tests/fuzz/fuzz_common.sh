# Shared by bench/fuzz.sh (long random runs) and tests/fuzz/fixed_pass.sh
# (the fixed-seed pass of the test command): building the libFuzzer targets
# and running them side by side. Source it after setting `root`.

fuzz_build=${QUORBIT_FUZZ_BUILD:-$root/build-fuzz}
fuzz_all_targets=(ccp4_map xplor_map sequence run_id mtz map_picture)

# Configures and builds the targets with clang and the sanitizers.
fuzz_build_targets() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -DQUORBIT_FUZZ=ON -DQUORBIT_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return 1
  cmake --build "$fuzz_build" -j"$(nproc)" >/dev/null
}

# fuzz_run_target TARGET CORPUS FINDINGS [LIBFUZZER OPTION...]: runs one
# target from CORPUS (written to) plus the committed seeds and kept
# findings, and leaves its log and exit status in the build folder.
fuzz_run_target() {
  local target=$1 corpus=$2 findings=$3
  shift 3
  local seeds=$root/tests/fuzz
  mkdir -p "$corpus" "$findings"
  local inputs=("$corpus" "$seeds/corpus/$target")
  [ -d "$seeds/findings/$target" ] && inputs+=("$seeds/findings/$target")
  # -malloc_limit_mb: the inputs are a few kilobytes, so an allocation of
  # 64 MiB means a size taken from a header without checking it.
  "$fuzz_build/tests/fuzz/quorbit_fuzz_$target" "$@" -rss_limit_mb=1024 -malloc_limit_mb=64 \
    -print_final_stats=1 -artifact_prefix="$findings/" "${inputs[@]}" \
    >"$fuzz_build/$target.log" 2>&1
  echo $? >"$fuzz_build/$target.status"
}

# fuzz_side_by_side FUNCTION TARGET...: calls FUNCTION TARGET for each
# target, as many at a time as there are processors, and waits for all.
fuzz_side_by_side() {
  local run=$1 target
  shift
  for target in "$@"; do
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do sleep 1; done
    "$run" "$target" &
  done
  wait
}

# fuzz_report WHAT TARGET...: one line per target; fails when any found
# something, showing where its finding was written and why.
fuzz_report() {
  local what=$1 target status=0
  shift
  for target in "$@"; do
    local result runs
    result=$(cat "$fuzz_build/$target.status")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz_build/$target.log")
    if [ "$result" = 0 ]; then
      echo "fuzz $target: ${runs:-?} runs $what, no finding"
    else
      status=1
      echo "fuzz $target: FINDING after ${runs:-?} runs (exit $result); log: $fuzz_build/$target.log"
      grep -E "Contract broken|ERROR: |SUMMARY|Test unit written" -A2 "$fuzz_build/$target.log" | head -20
    fi
  done
  return $status
}
