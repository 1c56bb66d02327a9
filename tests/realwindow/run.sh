#!/usr/bin/env bash
# The window on a real X display, driven as a user drives it: Xvfb with the xcb platform, the
# openbox window manager, and xdotool for the mouse and the keyboard. It picks a folder through
# "Поиск" -> "Искать MP3" by typing it into the picker, waits for the rows, builds the browse
# trees with the magnifier, presses the genre node "Rock", presses the green triangle, and checks
# that the desktop's opener (a stub first on PATH, HOME a temporary folder) was handed ~/PA.m3u
# holding that node's tracks. Then "/" and a query typed into the search field, which must list the
# one match, and Esc, which must put back the node's rows. Then a screenshot of the screen, which must not be blank, and
# "файл" -> "Выход", after which the program must have ended with status 0.
#
# Then the ways in from outside, and a screenshot of each message box they lead to, saved as
# box-NAME.png beside SCREENSHOT.png:
# - the desktop entry, installed in a data folder of its own, started by gtk-launch with the
#   folder, which now also holds two dangling links, as a file manager's "Open with" does: the
#   rows show and the scan's summary box (scan-summary); with no xdg-open on its PATH, a row
#   pressed and the green triangle give the box that says so (no-opener);
# - a database given at the start whose open fails (open-error), and the red cross, which then
#   finds no tree to add to (invalid-index);
# - two arguments (arguments).
# Each of these runs ends with "файл" -> "Выход" too.
#
# Every wait polls with a deadline (REALWINDOW_TIMEOUT seconds for the whole run, 180 unless
# set); the X server, the window manager and every program started are ended by their process
# ids.
# Usage: run.sh MP3SHELF LAYOUT_PROBE SCREENSHOT.png DESKTOP_ENTRY
set -euo pipefail
app=$(realpath "$1")
probe=$2
shot=$3
entry=$4
deadline=$((SECONDS + ${REALWINDOW_TIMEOUT:-180}))

for tool in Xvfb openbox xdotool import convert gtk-launch; do
  command -v "$tool" >/dev/null || {
    echo "FAIL: $tool is missing; scripts/setup.sh installs it" >&2
    exit 1
  }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/realwindow.XXXXXX")
xvfb_pid= wm_pid= app_pid=
cleanup() {
  for pid in $app_pid $wm_pid $xvfb_pid; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in $app_pid $wm_pid $xvfb_pid; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

step() { echo "[$SECONDS s] $*"; }
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then
    timeout 10 import -window root "${shot%.png}-failed.png" 2>/dev/null &&
      echo "the screen at the failure: ${shot%.png}-failed.png" >&2
  fi
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -20 "$log" >&2; }
  done
  exit 1
}
# Runs a command that talks to the X server, never past the deadline.
x() {
  local n=$((deadline - SECONDS))
  [ "$n" -gt 0 ] || fail "out of time"
  timeout "$n" "$@"
}
# Polls `command...` until it succeeds: wait_for WHAT COMMAND...
wait_for() {
  local what=$1
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "timed out waiting for $what"
    sleep 0.1
  done
}

# The id of a visible window whose name matches NAME_REGEX; fails when there is none. xdotool
# gives up on an X error when a window it is looking at vanishes meanwhile (a closing menu):
# then it looks again.
find_window() {
  local found
  for _ in 1 2 3 4 5; do
    if found=$(xdotool search --onlyvisible --name "$1" 2>"$work/search.err"); then
      head -1 <<<"$found"
      return 0
    fi
    grep -q 'X Error' "$work/search.err" || return 1
  done
  return 1
}
# Prints the id of the window named NAME_REGEX once it shows; nothing when it never does.
await_window() {
  local found
  until found=$(find_window "$1"); do
    [ $SECONDS -lt $deadline ] || return 0
    sleep 0.1
  done
  echo "$found"
}

# The fixture: two Rock tracks and one Blues track, each some audio bytes and an ID3v1 tag.
music=$work/music
mkdir -p "$music/sub" "$work/home" "$work/bin"
track() {  # FILE TITLE ARTIST ALBUM GENRE
  {
    printf 'audio bytes'
    printf 'TAG'
    for text in "$2" "$3" "$4"; do
      printf '%s' "$text"
      head -c $((30 - ${#text})) /dev/zero
    done
    printf '2001'
    head -c 30 /dev/zero
    printf "\\$(printf '%03o' "$5")"
  } >"$music/$1"
}
track a.mp3 Alpha "Band One" First 17
track b.mp3 Beta "Band Two" Second 17
track sub/c.mp3 Gamma "Band Three" Third 0

# The desktop's opener as the program finds it on PATH: it keeps what it was handed. The
# program starts it detached, so it tells the test through files; the argument list comes last
# and whole.
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
cp -- "\$1" "$work/handed.m3u"
printf '%s\n' "\$@" >"$work/opener-args.tmp" && mv "$work/opener-args.tmp" "$work/opener-args"
EOF
chmod +x "$work/bin/xdg-open"

step "X server"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for "the X server" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"
step "window manager on $DISPLAY"
openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for "the window manager" test -e "$work/wm-ready"

# Qt's own dialogs and style, whatever desktop the machine running the test has.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID \
  QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE
export QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8
# The tag settings are read from the temporary home's configuration, never the user's own.
mkdir -p "$work/home/.config"
export XDG_CONFIG_HOME=$work/home/.config

step "measuring the window"
x "$probe" "$music" Rock >"$work/layout" 2>"$work/probe.log" || fail "layout_probe failed"
at() { awk -v name="$1" '$1 == name { $1 = ""; print substr($0, 2) }' "$work/layout"; }

step "starting $app"
HOME=$work/home PATH=$work/bin:$PATH "$app" >"$work/mp3shelf.log" 2>&1 &
app_pid=$!
win=$(await_window '^Form1$')
[ -n "$win" ] || fail "the window never showed"
x xdotool windowactivate --sync "$win"

click() {  # X Y: a left click at X, Y of the window
  # The pointer first, and the press only once it is there: on a loaded machine a press sent with
  # the move could reach the window before the move had.
  x xdotool mousemove --sync --window "$win" "$1" "$2"
  sleep 0.05
  x xdotool click 1
}
# The number of colours in the rectangle X Y W H of the window: 1 where nothing is drawn.
colours() {
  x import -window "$win" png:- 2>/dev/null |
    convert png:- -crop "${3}x${4}+${1}+${2}" +repage -format '%k' info:
}
drawn() { [ "$(colours "$@")" -gt 4 ]; }
blank() { [ "$(colours "$@")" -eq 1 ]; }
running() { kill -0 "$app_pid" 2>/dev/null || fail "mp3shelf ended early"; }

step "Поиск -> Искать MP3"
click $(at search)
x xdotool key Down Return
picker_title='^Выберите каталог для поиска MP3$'
picker=$(await_window "$picker_title")
[ -n "$picker" ] || fail "the folder picker never showed"
x xdotool windowactivate --sync "$picker"
step "typing $music into the picker"
x xdotool type --delay 15 "$music"
x xdotool key Return
picker_gone() { running; ! find_window "$picker_title" >/dev/null; }
wait_for "the picker to close" picker_gone
wait_for "the scanned rows" drawn $(at rows)

step "the magnifier, then the node Rock"
# A click lost on a loaded machine is given again; a second build only adds roots after the
# first ones, whose nodes stay where they were.
tree_shown() {
  local until=$((SECONDS + 15))
  while [ $SECONDS -lt $until ]; do
    drawn $(at label) && return 0
    sleep 0.1
  done
  return 1
}
click $(at magnifier)
until tree_shown; do
  [ $SECONDS -lt $deadline ] || fail "timed out waiting for the browse tree"
  step "the magnifier again"
  click $(at magnifier)
done
while read -r ex ey; do click "$ex" "$ey"; done < <(at expand)
click $(at node)
# The press lists the node's two tracks in place of the scan's three.
wait_for "the node's tracks" blank $(at third)
drawn $(at rows) || fail "the node's rows are not shown"

step "the green triangle"
click $(at play)
wait_for "the opener to be started" test -e "$work/opener-args"
handed=$(cat "$work/opener-args")
[ "$handed" = "$work/home/PA.m3u" ] || fail "the opener was handed '$handed', not ~/PA.m3u"
paths=$(tr -d '\r' <"$work/handed.m3u" | grep -v '^#' || true)
[ "$paths" = "$(printf '%s\n%s' "$music/a.mp3" "$music/b.mp3")" ] ||
  fail "the playlist handed over holds other tracks than Rock's: $(cat "$work/handed.m3u")"
[ "$(head -c 7 "$work/handed.m3u")" = "#EXTM3U" ] || fail "the playlist is not an extended M3U"

step "the search field: / and a query typed"
# The list's second row, the lower half of the first two.
read -r rx ry rw rh <<<"$(at rows)"
second="$rx $((ry + rh / 2 + 1)) $rw $((rh / 2 - 2))"
x xdotool windowactivate --sync "$win"
x xdotool key slash
x xdotool type --delay 30 "gamma"
# The catalogue's one match in place of the node's two tracks.
wait_for "the search's one row" blank $second
drawn $(at rows) || fail "the search's row is not shown"
x xdotool key Escape
wait_for "the node's rows put back" drawn $second

step "screenshot $shot"
mkdir -p "$(dirname "$shot")"
x import -window root "$shot"
count=$(convert "$shot" -format '%k' info:)
[ "$count" -gt 16 ] || fail "the screenshot is blank ($count colours)"

step "файл -> Выход"
quit_app() {
  click $(at file)
  x xdotool key Down Down Down Return
}
quit_app
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_for "the program to end" ended
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || fail "mp3shelf ended with status $status"

shots=$(dirname "$shot")
box_title='^mp3shelf$'
box_gone() { running; ! find_window "$box_title" >/dev/null; }
# The message box that is open: its screenshot, frame and title bar included, as box-NAME.png;
# then Return closes it.
box_shot() {
  local box
  box=$(await_window "$box_title")
  [ -n "$box" ] || fail "no message box showed for $1"
  wait_for "the box $1 to be drawn" drawn_window "$box"
  eval "$(x xdotool getwindowgeometry --shell "$box")"
  x import -window root "$work/screen.png"
  convert "$work/screen.png" \
    -crop "$((WIDTH + 24))x$((HEIGHT + 52))+$((X > 12 ? X - 12 : 0))+$((Y > 40 ? Y - 40 : 0))" \
    +repage "$shots/box-$1.png"
  step "box $1: ${WIDTH}x$HEIGHT, $shots/box-$1.png"
  x xdotool windowactivate --sync "$box"
  x xdotool key Return
  wait_for "the box $1 to close" box_gone
  x xdotool windowactivate --sync "$win"
}
drawn_window() {
  [ "$(x import -window "$1" png:- 2>/dev/null | convert png:- -format '%k' info:)" -gt 4 ]
}
# The program of the window that shows next, started by the test or by gtk-launch. Each of them
# opens a message box at once, which takes the focus (box_shot gives it back).
await_app() {
  win=$(await_window '^Form1$')
  [ -n "$win" ] || fail "the window never showed"
  app_pid=$(x xdotool getwindowpid "$win")
}
# "файл" -> "Выход", and the program gone; with status 0 where the test started it itself (one
# that gtk-launch started is not its child).
quit_and_wait() {
  # The pointer may rest where the last run's "файл" was: a move to where it already is never
  # ends in a sync, so it goes elsewhere first.
  x xdotool mousemove --window "$win" 1 1
  quit_app
  wait_for "the program to end" ended
  if [ "$1" = own ]; then
    status=0
    wait "$app_pid" || status=$?
    [ "$status" -eq 0 ] || fail "mp3shelf ended with status $status"
  fi
  app_pid=
}

step "the desktop entry through gtk-launch, with the folder"
ln -s "$work/gone.mp3" "$music/x.mp3"
ln -s "$work/gone.mp3" "$music/y.mp3"
mkdir -p "$work/launch/share/applications" "$work/launch/bin"
cp "$entry" "$work/launch/share/applications/"
ln -s "$app" "$work/launch/bin/mp3shelf"
# A PATH that holds the program and no opener; nothing of the machine's own entries.
HOME=$work/home PATH=$work/launch/bin XDG_DATA_HOME=$work/launch/share \
  XDG_DATA_DIRS=$work/launch/share "$(command -v gtk-launch)" \
  "$(basename "$entry" .desktop)" "$music" >"$work/gtk-launch.log" 2>&1 ||
  fail "gtk-launch failed"
await_app
box_shot scan-summary
wait_for "the rows of the folder handed over" drawn $(at rows)
step "a row and the green triangle, with no opener"
read -r rx ry rw rh < <(at rows)
click $((rx + rw / 4)) $((ry + rh / 4))
click $(at play)
box_shot no-opener
quit_and_wait launched

step "a database that cannot be opened, then the red cross"
# One track whose path lies past the end of its empty path file; its group files are whole.
word() {  # N, below 65536, as a 32-bit little-endian word
  printf "\\$(printf '%03o' $(($1 & 255)))\\$(printf '%03o' $(($1 >> 8)))\\0\\0"
}
db=$work/db
{ for _ in 1 2 3 4 5 6; do word 0; done; printf '\377\377\377\377\377\377\377\377'
  for n in 1 1 1 1 0 1 0; do word "$n"; done; } >"$db.index"
: >"$db put"
printf 'T' >"$db name"
: >"$db comment"
for f in artist album genere; do
  { printf 'A'; word 1; word 0; word 0; word 1; word 2; } >"$db $f"
done
HOME=$work/home PATH=$work/bin:$PATH "$app" "$db.index" >"$work/mp3shelf.log" 2>&1 &
app_pid=$!
await_app
box_shot open-error
click $(at fields)
box_shot invalid-index
quit_and_wait own

step "two arguments"
HOME=$work/home PATH=$work/bin:$PATH "$app" "$music" "$db.index" >"$work/mp3shelf.log" 2>&1 &
app_pid=$!
await_app
box_shot arguments
quit_and_wait own
step "real window: passed"
