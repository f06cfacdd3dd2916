#!/usr/bin/env bash
# Configures (once) and builds Fondaco in build/ with Ninja.
set -euo pipefail
cd "$(dirname "$0")/.."
type="${FONDACO_BUILD_TYPE:-RelWithDebInfo}"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$type"
fi
cmake --build build -j "$(nproc)"
