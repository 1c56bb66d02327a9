#!/usr/bin/env bash
# Kills `mp3shelf-cli save` with SIGKILL at random moments while it saves a large catalogue over
# an earlier database, many times over. After each kill the folder must hold the earlier
# database or the new one, each of the seven files byte for byte, once one `list --open` has
# recovered it, and nothing of the save beside them but the lock file.
#
#   scripts/crash_saves.sh [RUNS [TRACKS]]     (default 200 runs, 20000 tracks)
#
# CLI names the tool (default build/test/src/cli/mp3shelf-cli), TMPDIR where the folders are
# made (a real disk shows the syncs' cost). Prints where each kill fell (judged by what the
# killed save left) and what the recovery made of it; exits 1 on any mix or failed open.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
tracks=${2:-20000}
cli=${CLI:-build/test/src/cli/mp3shelf-cli}
[ -x "$cli" ] || { echo "no $cli: build it first (./test.sh)" >&2; exit 2; }
cli=$(realpath "$cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/mp3shelf-crash-XXXXXX")
trap 'rm -rf "$work"' EXIT
files=("B put" "B name" "B artist" "B album" "B comment" "B genere" "B.index")

# A folder of `count` MP3 files, each a few bytes of sound and an ID3v1 tag.
make_music() {
  local folder=$1 count=$2 flavour=$3 i
  mkdir -p "$folder"
  for ((i = 0; i < count; i++)); do
    printf 'sound%s%-30.30s%-30.30s%-30.30s%-4.4s%-30.30s\x11' TAG "$flavour title $i" \
      "$flavour artist $((i % 97))" "$flavour album $((i % 331))" "$((1960 + i % 60))" \
      "comment $((i % 7))" >"$folder/$flavour-$i.mp3"
  done
}

# Long folder names make long paths, so that writing the new files takes a while too.
long=$(printf 'folder-%.0s' {1..28})
make_music "$work/old-music" 300 old
make_music "$work/new-music/$long/$long" "$tracks" new
mkdir -p "$work/old" "$work/new" "$work/db"
"$cli" save --scan "$work/old-music" "$work/old/B"
"$cli" save --scan "$work/new-music" "$work/new/B"

# How long a whole save takes, and how much of that the scan before it: a third of the kills
# fall anywhere in the run (and a little after), a third near its end, a third once the journal
# is there.
now_us() { echo $(($(date +%s%N) / 1000)); }
scan_us=0
save_us=0
for _ in 1 2 3; do
  start=$(now_us)
  "$cli" list --scan "$work/new-music" >/dev/null
  took=$(($(now_us) - start))
  ((scan_us == 0 || took < scan_us)) && scan_us=$took
  cp "$work/old/B"* "$work/db/"
  start=$(now_us)
  "$cli" save --scan "$work/new-music" "$work/db/B"
  took=$(($(now_us) - start))
  ((save_us == 0 || took < save_us)) && save_us=$took
done
span_us=$((save_us * 11 / 10))
# The late kills: in the last 15 ms of the save, where the journal, the renames and the syncs of
# the folder fall.
late_us=$((save_us > 15000 ? save_us - 15000 : 0))
late_end_us=$((save_us + 2000))
echo "one save of $tracks tracks takes $((save_us / 1000)) ms, its scan $((scan_us / 1000)) ms"

same_as() {
  local f
  for f in "${files[@]}"; do cmp -s "$work/db/$f" "$1/$f" || return 1; done
}

# Where the killed save was, by what it left: nothing yet, its new files (and the backup links
# made before the journal), its journal, or its backups after the journal was gone.
phase_of() {
  if [ -e "$work/db/.B.journal" ]; then
    echo renaming
  elif compgen -G "$work/db/.B.*-new" >/dev/null; then
    echo writing
  elif compgen -G "$work/db/.B.*-old" >/dev/null; then
    echo finishing
  elif same_as "$work/new"; then
    echo done
  else
    echo scanning
  fi
}

declare -A seen=()
bad=0
for ((run = 1; run <= runs; run++)); do
  rm -rf "$work/db"
  mkdir "$work/db"
  cp "$work/old/B"* "$work/db/"
  random=$((RANDOM * 32768 + RANDOM))
  "$cli" save --scan "$work/new-music" "$work/db/B" &
  pid=$!
  case $((run % 3)) in
    0) when_us=$((random % span_us)) ;;
    1) when_us=$((late_us + random % (late_end_us - late_us))) ;;
    2) when_us=journal ;;
  esac
  if [ "$when_us" = journal ]; then
    # The renames take a millisecond or so, too short to hit by the clock: watch for the
    # journal, then wait a random number of idle rounds.
    while [ ! -e "$work/db/.B.journal" ] && kill -0 "$pid" 2>/dev/null; do :; done
    for ((spin = random % 300; spin > 0; spin--)); do :; done
  else
    sleep "$(printf '%d.%06d' $((when_us / 1000000)) $((when_us % 1000000)))"
  fi
  if kill -KILL "$pid" 2>/dev/null; then
    wait "$pid" 2>/dev/null && status=0 || status=$?
    phase=$(phase_of)
    case $status in
      137) ;;
      0) phase="ended before the kill" ;;
      *) phase="failed on its own ($status)" ;;
    esac
  else
    wait "$pid" && phase="ended before the kill" || phase="failed on its own"
  fi
  if ! "$cli" list --open "$work/db/B.index" >"$work/list" 2>"$work/error"; then
    outcome="OPEN FAILED: $(cat "$work/error")"
  elif same_as "$work/new"; then
    outcome=new
  elif same_as "$work/old"; then
    outcome=old
  else
    outcome=MIX
  fi
  leftovers=$(cd "$work/db" && find . -mindepth 1 ! -name 'B put' ! -name 'B name' \
    ! -name 'B artist' ! -name 'B album' ! -name 'B comment' ! -name 'B genere' \
    ! -name 'B.index' ! -name '.B.lock' -printf '%f ')
  if [ -n "$leftovers" ]; then outcome="$outcome, LEFT $leftovers"; fi
  case $outcome in old | new) ;; *)
    bad=$((bad + 1))
    echo "run $run, killed at ${when_us} us ($phase): $outcome" >&2
    ;;
  esac
  key="$phase -> $outcome"
  seen[$key]=$((${seen[$key]:-0} + 1))
done

echo "$runs runs; where the kill fell -> what the next open found:"
for key in "${!seen[@]}"; do printf '  %5d  %s\n' "${seen[$key]}" "$key"; done | sort -k2
if [ "$bad" -gt 0 ]; then
  echo "$bad runs left a mix, a leftover or a database that does not open" >&2
  exit 1
fi
