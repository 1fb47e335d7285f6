#!/usr/bin/env bash
# Installs what is missing, builds the intro and its soundtrack, and starts it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/install-packages

cmake -S . -B build/show -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELKAR_TESTS=OFF >/dev/null
cmake --build build/show -j "$(nproc)"

# The intro plays "zelkar.xm" from its working directory.
cd build/show
if [[ ! -f zelkar.xm && -f fixture/zelkar.xm ]]; then
  cp fixture/zelkar.xm zelkar.xm
fi
exec ./zelkar "$@"
