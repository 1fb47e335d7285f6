#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/install-packages --with-tests
jobs="$(nproc)"

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

# The intro as ./run.sh builds it (optimised), so the run command stays buildable.
cmake -S . -B build/show -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELKAR_TESTS=OFF
cmake --build build/show -j "$jobs"

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKAR_SANITIZE=ON
cmake --build build/sanitize -j "$jobs" --target zelkar_tests
ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -L unit

# The web version in headless Chromium; ZELKAR_SKIP_WEB=1 leaves it out.
if [[ "${ZELKAR_SKIP_WEB:-}" != 1 ]]; then
  scripts/test-web
fi

# The Windows package, cross-built with mingw-w64, and its tests under Wine;
# ZELKAR_SKIP_WINDOWS=1 leaves it out.
if [[ "${ZELKAR_SKIP_WINDOWS:-}" != 1 ]]; then
  scripts/build-windows --test
fi
