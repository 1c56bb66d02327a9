#!/usr/bin/env bash
# Installs the Debian packages that mp3shelf needs, when any is missing:
#   scripts/setup.sh           what building, running and packaging it need (run.sh, package.sh)
#   scripts/setup.sh --tests   that, and what the tests, the fuzzers and the benchmarks need
set -euo pipefail

# Building, and what the window uses once it runs: xdg-open hands tracks and playlists to the
# desktop's player, Qt's translations give its dialogs Russian buttons; zlib inflates the
# compressed frames of ID3v2 tags. dpkg-dev (dpkg-shlibdeps)
# and file are what CPack's Debian package needs.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libtag1-dev zlib1g-dev
          libicu-dev qt6-translations-l10n xdg-utils dpkg-dev file)
case "${1:-}" in
  "") ;;
  --tests)
    # The tests (GoogleTest, the desktop files' validators, GIO's MIME look-up, the man pages'
    # formatter, the real window on Xvfb with openbox, xdotool, ImageMagick and gtk-launch,
    # lintian for the package, mpv to load the playlists),
    # the benchmarks (Benchmark, SQLite for a comparison) and the fuzz targets (clang with its
    # runtime libraries).
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev desktop-file-utils
               appstream shared-mime-info libglib2.0-bin groff-base xvfb xauth openbox xdotool
               imagemagick libgtk-3-bin lintian clang libclang-rt-14-dev mpv)
    ;;
  *)
    echo "usage: scripts/setup.sh [--tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=(env)
elif command -v sudo >/dev/null; then
  as_root=(sudo env)
else
  echo "These packages are missing and neither root nor sudo is at hand: ${missing[*]}" >&2
  exit 1
fi
"${as_root[@]}" apt-get update
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  "${missing[@]}"
