#!/usr/bin/env bash
# Checks what a file manager makes of the files it shows once mp3shelf is installed: the system's
# MIME database with the program's MIME package added, and its desktop entry, in temporary data
# folders, asked through GIO as GNOME's and Xfce's file managers ask. A database that
# mp3shelf-cli saved is the program's own type and opens with it, as a folder does; other files
# named *.index, and a database under another file's name, keep the type they had.
# Usage: check_mime.sh DATA_DIR MP3SHELF MP3SHELF_CLI
set -euo pipefail
data=$1
app=$2
cli=$3
id=org.mp3shelf.mp3shelf
type=application/x-mp3shelf-index
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in update-mime-database update-desktop-database gio; do
  command -v "$tool" >/dev/null || fail "$tool is missing; scripts/setup.sh --tests installs it"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/share/mime/packages" "$work/share/applications" "$work/bin" "$work/files"
cp /usr/share/mime/packages/freedesktop.org.xml "$data/$id.xml" "$work/share/mime/packages/"
# GIO passes over a desktop entry whose program is not on PATH.
ln -s "$(realpath "$app")" "$work/bin/mp3shelf"
export PATH=$work/bin:$PATH XDG_DATA_HOME=$work/share XDG_DATA_DIRS=$work/share LANG=C.UTF-8
export XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/config
# It warns of what it does not understand and still succeeds: any output is a finding.
out=$(update-mime-database "$work/share/mime" 2>&1)
[ -z "$out" ] || fail "update-mime-database: $out"
cp "$data/$id.desktop" "$work/share/applications/"
update-desktop-database "$work/share/applications"

# A database of two tracks, one with an ID3v1 tag whose year is negative, one without a tag.
files=$work/files
mkdir "$files/music"
{
  printf 'audio'
  printf 'TAG%s' Song; head -c 26 /dev/zero; printf 'Band'; head -c 26 /dev/zero
  head -c 30 /dev/zero; printf -- '-999'; head -c 30 /dev/zero; printf '\021'
} >"$files/music/a.mp3"
printf 'no tag' >"$files/music/b.mp3"
"$cli" save --scan "$files/music" "$files/db" >/dev/null
cp "$files/db.index" "$files/renamed.mp3"
printf 'index of something else\n' >"$files/text.index"
printf '\001\002\003\004%.0s' $(seq 40) >"$files/binary.index"
printf '\211PNG\r\n\032\n%056d' 0 >"$files/image.index"

want=(
  "db.index $type"
  "music inode/directory"
  "text.index text/plain"
  "binary.index application/octet-stream"
  "image.index image/png"
  "renamed.mp3 audio/mpeg"
)
for line in "${want[@]}"; do
  read -r name expected <<<"$line"
  got=$(gio info -a standard::content-type "$files/$name" | sed -n 's/^ *standard::content-type: //p')
  [ "$got" = "$expected" ] || fail "$name is $got, not $expected"
done

# The program is what opens a database, and is among those offered for a folder.
listing=$(gio mime "$type")
grep -q "^Default application for .$type.: $id.desktop$" <<<"$listing" ||
  fail "$id.desktop does not open $type: $listing"
listing=$(gio mime inode/directory)
grep -A1 -x 'Registered applications:' <<<"$listing" | grep -qx "	$id.desktop" ||
  fail "$id.desktop is not offered for folders: $listing"
echo "MIME type: a saved database is $type and opens with $id.desktop, offered for folders too"
