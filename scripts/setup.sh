#!/usr/bin/env bash
# Installs the Debian packages that building and testing mp3shelf need, when any is missing.
set -euo pipefail

# clang with its runtime libraries builds the fuzz targets (scripts/fuzz.sh).
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          libbenchmark-dev libsqlite3-dev xvfb xauth qt6-translations-l10n
          desktop-file-utils appstream groff-base dpkg-dev xdotool openbox imagemagick clang
          libclang-rt-14-dev libtag1-dev libicu-dev)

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
