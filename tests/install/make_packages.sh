#!/usr/bin/env bash
# Makes the Debian package and the tar.gz from the build, as a release would,
# into a folder of their own (emptied first).
set -euo pipefail
build="$1"
out="$2"
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
rm -rf "$out/_CPack_Packages"
shopt -s nullglob
debs=("$out"/*.deb)
archives=("$out"/*.tar.gz)
if [[ ${#debs[@]} -ne 1 || ${#archives[@]} -ne 1 ]]; then
  echo "expected one .deb and one .tar.gz in $out, found: $(ls "$out")"
  exit 1
fi
ls -l "$out"
