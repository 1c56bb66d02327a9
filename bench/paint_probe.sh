#!/usr/bin/env bash
# The window's paints through a scan of FOLDER on a real X display: Xvfb with the xcb platform
# and the openbox window manager. While the scan runs the window is resized every 50 ms with
# xdotool, as a user dragging its corner would, and through the commands after it; with --esc MS,
# Esc is pressed that many milliseconds after the scan began. With --type, once the scan is
# over, queries are typed into the search field at 10 keys a second (xdotool type --delay 100)
# while the window goes on being resized: one letter, a rare word, a transliterated one and three
# words, each followed by two backspaces and Esc. Prints what paint_probe measured.
# Usage: paint_probe.sh PAINT_PROBE FOLDER [--esc MS | --type]
set -euo pipefail
probe=$1
folder=$2
mode=${3:-}
esc=
[ "$mode" = --esc ] && esc=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/paint_probe.XXXXXX")
xvfb_pid= wm_pid= probe_pid=
cleanup() {
  for pid in $probe_pid $wm_pid $xvfb_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $probe_pid $wm_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
until [ -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
wm_pid=$!
until [ -e "$work/wm-ready" ]; do sleep 0.1; done
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE
export QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8

typing=()
[ "$mode" = --type ] && typing=(--type "$work/typed")
"$probe" "$folder" --quit "${typing[@]}" >"$work/out" 2>"$work/err" &
probe_pid=$!
until grep -q ready "$work/out"; do sleep 0.05; done
win=$(xdotool search --onlyvisible --name '^Form1$' | head -1)
ms() { echo $(($(date +%s%N) / 1000000)); }
if [ "$mode" = --type ]; then
  (
    until grep -q '^type' "$work/out"; do sleep 0.05; done
    xdotool windowactivate --sync "$win" key slash
    for query in s 12345 gruppa "the artist 777"; do
      xdotool type --delay 100 "$query"
      xdotool key --delay 100 BackSpace BackSpace Escape
    done
    touch "$work/typed"
  ) &
fi
started=$(ms)
i=0
while ! grep -q '^done' "$work/out"; do
  w=$((606 + (i % 10) * 30)) h=$((482 + (i % 10) * 20))
  xdotool windowsize "$win" "$w" "$h" 2>/dev/null || true
  if [ -n "$esc" ] && [ $(($(ms) - started)) -ge "$esc" ]; then
    xdotool windowactivate --sync "$win" key Escape 2>/dev/null || true
    esc=
    echo "Esc pressed"
  fi
  i=$((i + 1))
  sleep 0.05
done
wait "$probe_pid" || true
probe_pid=
grep -v "ready\|^done" "$work/out"
cat "$work/err" >&2
