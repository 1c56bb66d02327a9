#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built: its files, that its dependencies name
# Qt's libraries, and that apt installs it with them. As root on a machine where mp3shelf is not
# installed, it really installs the package, runs /usr/bin/mp3shelf-cli on a tagged file and
# removes the package again; otherwise apt only simulates the install.
# Usage: check_deb.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
fail() { echo "FAIL: $*" >&2; exit 1; }
apt_get=(apt-get -o DPkg::Lock::Timeout=300 -y)

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/mp3shelf ./usr/bin/mp3shelf-cli \
         ./usr/share/applications/org.mp3shelf.mp3shelf.desktop \
         ./usr/share/metainfo/org.mp3shelf.mp3shelf.metainfo.xml \
         ./usr/share/man/man1/mp3shelf-cli.1.gz ./usr/share/doc/mp3shelf/copyright \
         ./usr/share/mime/packages/org.mp3shelf.mp3shelf.xml; do
  grep -qxF "$f" <<<"$files" || fail "$f is not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends lacks Qt Widgets: $depends"

if [ "$(id -u)" -ne 0 ] || dpkg-query -W -f='${Status}' mp3shelf 2>/dev/null | grep -q installed
then
  "${apt_get[@]}" -s install "$deb" >/dev/null || fail "apt cannot install $deb"
  echo "package: $(basename "$deb") resolves (install simulated)"
  exit 0
fi

work=$(mktemp -d)
cleanup() {
  DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" remove mp3shelf >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt could not install $deb"; }
# One track: some audio bytes, then an ID3v1 tag with the title "Song" and genre 17 (Rock).
{
  printf 'audio'
  printf 'TAG%s' Song; head -c 26 /dev/zero; printf 'Band'; head -c 26 /dev/zero
  head -c 30 /dev/zero; printf '2001'; head -c 30 /dev/zero; printf '\021'
} >"$work/a.mp3"
out=$(/usr/bin/mp3shelf-cli list --scan "$work")
[ "$(cut -f3,4,7 <<<"$out")" = "$(printf 'Song\tBand\tRock')" ] ||
  fail "the installed mp3shelf-cli listed: $out"
[ -f /usr/share/applications/org.mp3shelf.mp3shelf.desktop ] || fail "no desktop entry installed"
cleanup
trap - EXIT
dpkg-query -W -f='${Status}' mp3shelf 2>/dev/null | grep -q 'install ok' &&
  fail "the package is still installed after the removal"
echo "package: $(basename "$deb") installed, ran /usr/bin/mp3shelf-cli, removed"
