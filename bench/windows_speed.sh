#!/usr/bin/env bash
# Windows against Linux on the same map, side by side: the Linux build's
# quorbit-prepare and the released quorbit-prepare.exe under Wine each
# prepare the same CCP4 map (converted, measured and rescaled, with no
# setup run), taking turns for ROUNDS rounds (which side goes first
# alternates), each run in a fresh folder after a sync and a settle pause.
# Prints each run's wall and CPU time and the load average, the median and
# the least of each side, their ratios (Windows / Linux, and the median of
# the rounds' own ratios), and checks that the Windows maps are the Linux
# maps with CR LF line breaks. With strace at hand, one more run of each
# counts the writes of map text and their size.
#
#   bench/windows_speed.sh [N] [ROUNDS]       default: 256 3
#
# N is the edge of the cubic map (384 gives 1.39 GB of X-PLOR text per
# map). The Linux program is build/quorbit-prepare; the Windows one is
# quorbit-prepare.exe as users unpack it from the release archive
# build-windows/quorbit-*-windows-x64.zip (scripts/test-windows makes it),
# without its debugging information, which Wine would otherwise read at
# every start. LINUX_PREPARE and WINDOWS_PREPARE name other programs.
# SETTLE is the pause after each sync, in seconds (default 2). Wine runs in a
# prefix of its own in the work folder (BENCH_FOLDER, default a new
# temporary folder), removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-256}
rounds=${2:-3}
settle=${SETTLE:-2}
linux_prepare=${LINUX_PREPARE:-$root/build/quorbit-prepare}
[ -f "$linux_prepare" ] || { echo "windows_speed: no $linux_prepare: build it first" >&2; exit 2; }
release=
if [ -z "${WINDOWS_PREPARE:-}" ]; then
  release=$(ls -t "$root"/build-windows/quorbit-*-windows-x64.zip 2>/dev/null | head -n1)
  [ -n "$release" ] || { echo "windows_speed: no release archive in build-windows: run" \
    "scripts/test-windows with QUORBIT_FLTK_SOURCE set, or set WINDOWS_PREPARE" >&2; exit 2; }
elif [ ! -f "$WINDOWS_PREPARE" ]; then
  echo "windows_speed: no $WINDOWS_PREPARE" >&2; exit 2
fi

work=${BENCH_FOLDER:-$(mktemp -d /tmp/quorbit-windows-speed.XXXXXX)}
mkdir -p "$work"
if [ -n "$release" ]; then
  unzip -q -o -j "$release" '*/quorbit-prepare.exe' -d "$work/release"
  windows_prepare=$work/release/quorbit-prepare.exe
  echo "windows_speed: quorbit-prepare.exe from $release"
else
  windows_prepare=$WINDOWS_PREPARE
fi
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "windows_speed: making a ${n}^3 map and a Wine prefix in $work"
python3 -c "
import sys
sys.path.insert(0, '$root/tests/support')
from big_ccp4_map import write_big_ccp4_map
write_big_ccp4_map('$work/map.ccp4', $n)
"
printf 'MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHF\n' >"$work/sequence.txt"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1  # one server for every run, started first
wineboot -i >"$work/wineboot.log" 2>&1

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Runs the program of one side on the map in `folder`.
run_program() {
  local side=$1 folder=$2
  if [ "$side" = linux ]; then
    "$linux_prepare" --map "$folder/map.ccp4" --id run1 --sequence "$work/sequence.txt" --no-setup
  else
    wine "$windows_prepare" --map "$(windows_path "$folder/map.ccp4")" --id run1 \
      --sequence "$(windows_path "$work/sequence.txt")" --no-setup
  fi
}

# Runs one side in a fresh folder holding a link to the map; prints the
# seconds it took, wall and CPU (user and system, of the program and its
# children; Wine's server, shared by every run, is not counted). The folder
# is left for the check, then replaced.
run_side() {
  local side=$1 folder=$work/$1
  rm -rf "$folder" && mkdir -p "$folder"
  ln "$work/map.ccp4" "$folder/map.ccp4"
  sync
  sleep "$settle"
  local TIMEFORMAT='%R %U %S' measured wall user system
  if ! measured=$( { time run_program "$side" "$folder" >"$work/$side.log" 2>&1; } 2>&1 ); then
    echo "windows_speed: the $side run failed:" >&2
    cat "$work/$side.log" >&2
    exit 1
  fi
  read -r wall user system <<<"$measured"
  echo "$wall $(echo "$user + $system" | bc)"
}

# Wine's own cost of starting a Windows program, which a small map cannot
# hide: the wall time of `quorbit-prepare.exe --version`.
wine_start() {
  local TIMEFORMAT='%R'
  { time wine "$windows_prepare" --version >/dev/null 2>&1; } 2>&1
}

linux_wall=() linux_cpu=() windows_wall=() windows_cpu=() start_wall=() round_ratio=()
echo "windows_speed: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; round++)); do
  start_wall+=("$(wine_start)")
  sides=(linux windows)
  ((round % 2)) || sides=(windows linux)
  for side in "${sides[@]}"; do
    read -r wall cpu <<<"$(run_side "$side")"
    if [ "$side" = linux ]; then
      linux_wall+=("$wall") linux_cpu+=("$cpu")
    else
      windows_wall+=("$wall") windows_cpu+=("$cpu")
    fi
  done
  round_ratio+=("$(echo "${windows_wall[-1]} / ${linux_wall[-1]}" | bc -l)")
  printf 'round %d: Linux %.2f s (CPU %.2f s), Windows under Wine %.2f s (CPU %.2f s), %.2f; load %s\n' \
    "$round" "${linux_wall[-1]}" "${linux_cpu[-1]}" "${windows_wall[-1]}" "${windows_cpu[-1]}" \
    "${round_ratio[-1]}" "$(cut -d' ' -f1 /proc/loadavg)"
done
least() { printf '%s\n' "$@" | sort -g | head -n1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { echo "$1 / $2" | bc -l; }
lw=$(median "${linux_wall[@]}") lc=$(median "${linux_cpu[@]}")
ww=$(median "${windows_wall[@]}") wc=$(median "${windows_cpu[@]}")
printf 'median wall: Linux %.2f s, Windows under Wine %.2f s; Windows / Linux %.2f; median of the rounds'"'"' ratios %.2f\n' \
  "$lw" "$ww" "$(ratio "$ww" "$lw")" "$(median "${round_ratio[@]}")"
printf 'median CPU: Linux %.2f s, Windows under Wine %.2f s; Windows / Linux %.2f\n' "$lc" "$wc" "$(ratio "$wc" "$lc")"
fw=$(least "${linux_wall[@]}") fww=$(least "${windows_wall[@]}")
printf 'fastest wall: Linux %.2f s, Windows under Wine %.2f s; Windows / Linux %.2f\n' "$fw" "$fww" "$(ratio "$fww" "$fw")"
sw=$(median "${start_wall[@]}")
printf "Wine's start of a program: %.2f s (median); median wall without it: Windows / Linux %.2f\n" \
  "$sw" "$(ratio "$(echo "$ww - $sw" | bc -l)" "$lw")"
echo "windows_speed: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The last round's maps: the same bytes but for CR LF.
same=yes
for map in run1_xplor.map run1_normalised.map; do
  if ! perl -pe 's/\n/\r\n/' "$work/linux/$map" | cmp -s - "$work/windows/$map"; then
    echo "windows_speed: $map differs beyond its line breaks" >&2
    same=no
  fi
done
echo "maps the same but for CR LF: $same"

if command -v strace >/dev/null; then
  for side in linux windows; do
    folder=$work/$side
    rm -rf "$folder" && mkdir -p "$folder" && ln "$work/map.ccp4" "$folder/map.ccp4"
    if [ "$side" = linux ]; then
      command=("$linux_prepare" --map "$folder/map.ccp4" --sequence "$work/sequence.txt")
    else
      command=(wine "$windows_prepare" --map "$(windows_path "$folder/map.ccp4")"
               --sequence "$(windows_path "$work/sequence.txt")")
    fi
    strace -f -qq -y -e trace=write,pwrite64 -o "$work/$side.strace" "${command[@]}" --id run1 --no-setup \
      >/dev/null 2>&1
    # Writes to the maps being written, and the bytes they took.
    grep -E 'write(64)?\([0-9]+<[^>]*\.map\.part>' "$work/$side.strace" |
      awk -v side="$side" '{ n++; bytes += $NF } END {
        printf "%s: %d writes of map text, %.0f bytes each on average\n", side, n, n ? bytes / n : 0 }'
  done
fi
[ "$same" = yes ]
