#!/usr/bin/env bash
# Installs what is missing, builds the intro and its soundtrack, and starts it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/install-packages

cmake -S . -B build/show -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELKAR_TESTS=OFF >/dev/null
cmake --build build/show -j "$(nproc)"

# The intro plays "zelkar.xm" from its working directory: the soundtrack the
# build composed. Without it the show would have nothing worth hearing.
cd build/show
if [[ ! -f zelkar.xm ]]; then
  echo "run.sh: the build made no soundtrack (build/show/zelkar.xm is missing);" \
       "make it with: cmake --build build/show --target soundtrack" >&2
  exit 1
fi
exec ./zelkar "$@"
