#!/usr/bin/env bash
# The scan as a whole process: `mp3shelf-cli list --scan FOLDER` against the minimal loop
# (scan_loop) on one thread and on THREADS threads (64 unless set), run in turn ROUNDS times (5
# unless set) after one warm-up each; prints each one's median wall and CPU seconds and the
# ratios. With COLD=1 the OS's caches are dropped before every run (root only), and there is no
# warm-up. Run under `taskset -c 0` for one core; set MP3SHELF_SCAN_THREADS to fix the scan's.
#
#   bench/scan_processes.sh [BUILD_DIR] FOLDER
set -euo pipefail
if [ $# -ge 2 ]; then build=$1; shift; else build=build/test; fi
folder=${1:?usage: bench/scan_processes.sh [BUILD_DIR] FOLDER}
rounds=${ROUNDS:-5}
threads=${THREADS:-64}
cli=$build/src/cli/mp3shelf-cli
loop=$build/bench/scan_loop
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export LC_ALL=C.UTF-8

run() {  # name command...: one run, its wall, user and system seconds appended to $out/name
  local name=$1
  shift
  if [ "${COLD:-0}" = 1 ]; then
    sync
    echo 3 >/proc/sys/vm/drop_caches
  fi
  /usr/bin/time -a -o "$out/$name" -f "%e %U %S" "$@" >/dev/null
}

for ((i = 0; i <= rounds; i++)); do
  [ $i -eq 0 ] && [ "${COLD:-0}" = 1 ] && continue
  run loop1 "$loop" "$folder" 1
  run scan "$cli" list --scan "$folder"
  run loopN "$loop" "$folder" "$threads"
  if [ $i -eq 0 ]; then rm -f "$out"/*; fi  # the warm-up
done

median() {  # column of file: the median of the column's figures
  awk -v c="$1" '{print $c}' "$2" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
cpu() { awk '{print $2 + $3}' "$1" >"$1.cpu"; median 1 "$1.cpu"; }
printf "%-28s %10s %10s\n" "median of $rounds" "wall s" "cpu s"
for name in loop1 scan loopN; do
  label=$name
  [ $name = loop1 ] && label="loop, 1 thread"
  [ $name = loopN ] && label="loop, $threads threads"
  [ $name = scan ] && label="mp3shelf-cli list --scan"
  printf "%-28s %10s %10s\n" "$label" "$(median 1 "$out/$name")" "$(cpu "$out/$name")"
done
awk -v s="$(median 1 "$out/scan")" -v l1="$(median 1 "$out/loop1")" \
  -v ln="$(median 1 "$out/loopN")" -v n="$threads" 'BEGIN {
    printf "scan: %.2f x the speed of the 1-thread loop, %.2f x the time of the %d-thread loop\n",
      l1 / s, s / ln, n }'
