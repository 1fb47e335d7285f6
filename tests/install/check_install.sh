#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop needs is there.
set -euo pipefail
build="$1"
prefix="$2"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
for file in bin/zelkar share/zelkar/zelkar.xm share/icons/hicolor/32x32/apps/zelkar.png \
            share/applications/zelkar.desktop; do
  if [[ ! -f "$prefix/$file" ]]; then
    echo "missing after install: $file"
    fail=1
  fi
done
[[ -x "$prefix/bin/zelkar" ]] || { echo "bin/zelkar is not executable"; fail=1; }

entry="$prefix/share/applications/zelkar.desktop"
if [[ -f "$entry" ]]; then
  grep -qx 'Type=Application' "$entry" || { echo "desktop entry: no Type=Application"; fail=1; }
  grep -q '^Exec=.*/zelkar$' "$entry" || { echo "desktop entry: Exec does not start zelkar"; fail=1; }
  # The intro reads zelkar.xm from its working directory: the entry starts it where the module is.
  grep -q '^Path=.*/share/zelkar$' "$entry" || { echo "desktop entry: Path is not the module's folder"; fail=1; }
  grep -qx 'Icon=zelkar' "$entry" || { echo "desktop entry: no Icon=zelkar"; fail=1; }
fi
[[ $fail -eq 0 ]] && echo "install layout ok"
exit $fail
