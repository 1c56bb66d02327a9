#!/usr/bin/env bash
# Installs the build in BUILD_DIR below a temporary prefix, as `cmake --install` does for a user,
# and checks what lands there: exactly the two programs, the desktop entry, the icons, the MIME
# package, the metainfo, the man pages and the change log (compressed) and the copyright notice;
# that the entry's program and icon are among them and that it takes a folder or a database;
# that the installed tool runs; and that the man pages format without a warning.
# Usage: check_install.sh BUILD_DIR DATA_DIR
set -euo pipefail
build=$1
data=$2
id=org.mp3shelf.mp3shelf
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage/usr" >/dev/null

want=(
  usr/bin/mp3shelf
  usr/bin/mp3shelf-cli
  usr/share/applications/$id.desktop
  usr/share/icons/hicolor/48x48/apps/$id.png
  usr/share/icons/hicolor/scalable/apps/$id.svg
  usr/share/doc/mp3shelf/changelog.gz
  usr/share/doc/mp3shelf/copyright
  usr/share/man/man1/mp3shelf-cli.1.gz
  usr/share/man/man1/mp3shelf.1.gz
  usr/share/metainfo/$id.metainfo.xml
  usr/share/mime/packages/$id.xml
)
got=$(cd "$stage" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
diff <(printf '%s\n' "${want[@]}" | LC_ALL=C sort) <(echo "$got") ||
  fail "installed files differ from the list above (< wanted, > installed)"
for p in mp3shelf mp3shelf-cli; do
  [ -x "$stage/usr/bin/$p" ] || fail "usr/bin/$p is not executable"
done

entry=$stage/usr/share/applications/$id.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$stage/usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not an installed program"
[ "$(sed -n 's/^Icon=//p' "$entry")" = "$id" ] || fail "Icon= is not the installed icon's name"
grep -qx 'Name\[ru\]=.*' "$entry" || fail "no Russian name"
grep -qx 'Categories=AudioVideo;Audio;' "$entry" || fail "Categories= is not AudioVideo;Audio;"
# A file manager hands over one folder or one database, as a path.
[ "$exec_line" = "mp3shelf %f" ] || fail "Exec=$exec_line does not take one file"
types=$(sed -n 's/^MimeType=//p' "$entry")
for t in inode/directory application/x-mp3shelf-index; do
  [[ ";$types" == *";$t;"* ]] || fail "MimeType=$types lacks $t"
done
grep -q '<mime-type type="application/x-mp3shelf-index">' \
  "$stage/usr/share/mime/packages/$id.xml" || fail "the MIME package declares no database type"

# The PNG's header holds its width and height as 32-bit big-endian numbers at bytes 16 to 23.
size=$(od -An -tx1 -j16 -N8 "$stage/usr/share/icons/hicolor/48x48/apps/$id.png" | tr -d ' \n')
[ "$size" = "0000003000000030" ] || fail "the 48x48 icon is not 48 by 48 pixels ($size)"

status=0
"$stage/usr/bin/mp3shelf-cli" >/dev/null 2>"$stage/usage" || status=$?
[ "$status" -eq 2 ] && grep -q '^usage:' "$stage/usage" ||
  fail "the installed mp3shelf-cli without arguments gave $status, not the usage text and 2"

for page in "$stage"/usr/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | preconv | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  cmp -s <(zcat "$page") "$data/$(basename "$page" .gz)" || fail "$(basename "$page") differs"
done
cmp -s <(zcat "$stage/usr/share/doc/mp3shelf/changelog.gz") "$data/changelog" ||
  fail "the installed change log differs from the source"
cmp -s "$data/$id.desktop" "$entry" || fail "the installed entry differs from the source"
echo "install layout: ${#want[@]} files as expected"
