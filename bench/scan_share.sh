#!/usr/bin/env bash
# The scan of a slow share: the corpus of TRACKS files (10 000 unless given) mounted through
# bench/fuse_delay, which answers every open, read, folder open and listing after DELAY_US
# microseconds (1000 unless given), scanned as the program scans it and with 64 threads, against
# the minimal loop on 64 threads. With SLOW=1 also the one-thread loop and the plain walk, one
# round each (about half a minute each at 1 ms). Needs root or fuse3's fusermount3.
#
#   bench/scan_share.sh [BUILD_DIR] [DELAY_US] [TRACKS]
set -euo pipefail
build=${1:-build/test}
delay=${2:-1000}
tracks=${3:-10000}
bench=$build/bench/scan_bench
fuse=$build/bench/fuse_delay
[ -x "$fuse" ] || { echo "$fuse is not built: install libfuse3-dev and fuse3" >&2; exit 1; }
source_dir=${MP3SHELF_BENCH_SOURCE:-/tmp/mp3shelf-corpus-$tracks}
export MP3SHELF_BENCH_TRACKS=$tracks MP3SHELF_BENCH_MEMORY=0

# Writes the corpus where it is missing.
MP3SHELF_BENCH_CORPUS=$source_dir "$bench" --benchmark_filter=none >/dev/null

mount_dir=$(mktemp -d /tmp/mp3shelf-share-XXXXXX)
"$fuse" "$source_dir" "$mount_dir" --delay-us="$delay" -o max_threads=256
cleanup() { fusermount3 -u "$mount_dir" 2>/dev/null || umount "$mount_dir"; rmdir "$mount_dir"; }
trap cleanup EXIT

echo "share: $source_dir through $mount_dir, every call after $delay us"
MP3SHELF_BENCH_CORPUS=$mount_dir MP3SHELF_BENCH_ROUNDS=${MP3SHELF_BENCH_ROUNDS:-3} "$bench" \
  --benchmark_filter='loop/threads:64|scan/auto|scan/threads:64'
if [ "${SLOW:-0}" = 1 ]; then
  MP3SHELF_BENCH_CORPUS=$mount_dir MP3SHELF_BENCH_ROUNDS=1 "$bench" \
    --benchmark_filter='loop/threads:1/|scan/threads:1/'
fi
