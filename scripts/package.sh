#!/usr/bin/env bash
# Builds the Debian package of mp3shelf, build/package/mp3shelf_VERSION_ARCH.deb, from a release
# build without the tests. `apt install ./build/package/mp3shelf_*.deb` installs it with the
# libraries it needs; `lintian` accepts it without an error or a warning.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Debian's hardening flags, as its own packages are built with: stack protector, fortified
# library calls, read-only relocations bound at start.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DMP3SHELF_TESTS=OFF \
  -DMP3SHELF_BENCH=OFF -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build build/package
rm -f build/package/mp3shelf_*.deb
(cd build/package && cpack -G DEB >/dev/null)
ls build/package/mp3shelf_*.deb
