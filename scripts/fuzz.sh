#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build/fuzz and runs each for SECONDS (60 unless given), all of them or the TARGETs named
# (id3v1 id3v2 open_index field_tree playlist text), at most JOBS (6 unless set) at once. Each target
# starts from the seeds that make_seeds writes from the tests' fixtures and keeps what it finds
# new in build/fuzz/corpus/<target>; an input that breaks a check or a sanitizer is left in
# build/fuzz/findings/<target>/ and the script exits 1.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
all=(id3v1 id3v2 open_index field_tree playlist text)
seconds=60
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for t in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $t "* ]] || { echo "fuzz.sh: no target \"$t\" (${all[*]})" >&2; exit 2; }
done
jobs=${JOBS:-6}

bash scripts/setup.sh --tests
dir=build/fuzz
cmake -S . -B "$dir" -G Ninja -DMP3SHELF_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$dir" -j8
rm -rf "$dir/seeds"
"$dir/tests/fuzz/make_seeds" "$dir/seeds"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run() {
  local t=$1 corpus=$dir/corpus/$1 findings=$dir/findings/$1
  mkdir -p "$corpus" "$findings"
  # -rss_limit_mb and -malloc_limit_mb catch an input that makes a reader take far more memory
  # than its bytes; -timeout one that makes it take far longer.
  "$dir/tests/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=512 -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$dir/seeds/$t" >"$dir/$t.log" 2>&1
}
rm -f "$dir"/*.status
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  (if run "$t"; then echo ok; else echo FAILED; fi) >"$dir/$t.status" &
done
wait
failed=0
for t in "${targets[@]}"; do
  log=$dir/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  final=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' || true)
  status=$(cat "$dir/$t.status")
  printf '%-11s %-6s %s executions, %s\n' "$t" "$status" "${execs:-?}" "${final:-?}"
  if [ "$status" != ok ]; then
    failed=1
    grep -E 'ERROR|fuzz check failed|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/    /'
  fi
done
exit "$failed"
