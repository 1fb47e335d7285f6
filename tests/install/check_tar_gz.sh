#!/usr/bin/env bash
# The tar.gz as someone who unpacks it meets it: one folder, which runs where
# it was unpacked, with the libraries the system has.
set -euo pipefail
packages="$1"
scratch="$2"
# shellcheck source=tests/install/one_match.sh
source "$(dirname "${BASH_SOURCE[0]}")/one_match.sh"
archive="$(one_match tar.gz "$packages"/*.tar.gz)"
rm -rf "$scratch"
mkdir -p "$scratch/unpacked"

fail=0
problem() { echo "$*"; fail=1; }

tar -xzf "$archive" -C "$scratch/unpacked"
tops=("$scratch/unpacked"/*)
if [[ ${#tops[@]} -ne 1 || ! -d "${tops[0]}" ]]; then
  echo "the archive does not hold one folder: $(ls "$scratch/unpacked")"
  exit 1
fi
top="${tops[0]}"
echo "unpacked: $(basename "$top")"
for file in bin/zelkar bin/zelkar-capture share/zelkar/zelkar.xm share/doc/zelkar/copyright \
            share/man/man6/zelkar.6.gz share/applications/zelkar.desktop; do
  [[ -f "$top/$file" ]] || problem "missing from the archive: $file"
done

# Nothing points back into the build or the staging folder.
for program in zelkar zelkar-capture; do
  if readelf -d "$top/bin/$program" | grep -qE 'RPATH|RUNPATH'; then problem "bin/$program carries a library path"; fi
done
missing="$(ldd "$top/bin/zelkar" "$top/bin/zelkar-capture" | grep 'not found' || true)"
[[ -z "$missing" ]] || problem "libraries not found: $missing"
entry="$top/share/applications/zelkar.desktop"
grep -qx 'Exec=zelkar' "$entry" || problem "the archive's desktop entry names a fixed place: $(grep '^Exec=' "$entry")"
if grep -q '^Path=' "$entry"; then problem "the archive's desktop entry names a fixed folder: $(grep '^Path=' "$entry")"; fi
if grep -rq "_CPack_Packages" "$top/share"; then problem "a file names the staging folder"; fi

version="$("$top/bin/zelkar" --version)"
echo "bin/zelkar --version: $version"
[[ "$version" == zelkar\ * ]] || problem "bin/zelkar --version said '$version'"

# Started from elsewhere, the unpacked program plays the soundtrack in its share/zelkar.
# Its trace is read as it comes: the program is stopped once it says which module
# it loaded, or has ended by itself, however long that takes (the test's timeout
# bounds it).
elsewhere="$scratch/elsewhere"
mkdir -p "$elsewhere"
# (Its standard error comes through the pipe, its standard output goes nowhere.)
# shellcheck disable=SC2069
exec {trace_in}< <(
  cd "$elsewhere" &&
    exec env ZELKAR_TRACE=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$top/bin/zelkar" --no-prompt 2>&1 >/dev/null
)
program=$!
while IFS= read -r line <&"$trace_in"; do
  echo "$line" >>"$scratch/trace.txt"
  [[ "$line" == *"module loaded"* ]] && break
done
kill -TERM "$program" 2>/dev/null || true
cat <&"$trace_in" >>"$scratch/trace.txt"
exec {trace_in}<&-
status=0
wait "$program" || status=$?
loaded="$(grep -m1 "module loaded" "$scratch/trace.txt" || true)"
echo "bin/zelkar started in another folder: ${loaded:-no module loaded}, exit status $status"
[[ "$loaded" == *"module loaded: $top/share/zelkar/zelkar.xm, "* ]] ||
  problem "the unpacked program did not play its own soundtrack: $(cat "$scratch/trace.txt")"
[[ $status -eq 0 ]] || problem "exit status $status after SIGTERM"

[[ $fail -eq 0 ]] && echo "tar.gz ok"
exit $fail
