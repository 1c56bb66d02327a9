#!/usr/bin/env bash
# Sets up, builds and starts mp3shelf.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMP3SHELF_TESTS=OFF >/dev/null
cmake --build build/release --target mp3shelf mp3shelf-cli
exec build/release/src/Main/mp3shelf "$@"
