#!/usr/bin/env bash
# The Debian package as someone who installs it meets it: its control data
# names the run-time libraries, and unpacked into a scratch root its programs
# run from there.
set -euo pipefail
packages="$1"
fixture="$2"
scratch="$3"
# shellcheck source=tests/install/one_match.sh
source "$(dirname "${BASH_SOURCE[0]}")/one_match.sh"
deb="$(one_match "Debian package" "$packages"/*.deb)"
rm -rf "$scratch"
mkdir -p "$scratch"

fail=0
problem() { echo "$*"; fail=1; }

dpkg-deb --info "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
[[ "$(field Package)" == zelkar ]] || problem "Package: $(field Package)"
[[ "$(field Architecture)" == "$(dpkg --print-architecture)" ]] || problem "Architecture: $(field Architecture)"

# The libraries the programs load, by their Debian run-time packages; every
# package named is one this machine has, so the .deb installs beside them.
depends="$(field Depends)"
for library in libsdl2-2.0-0 libopenmpt0 libc6 libstdc++6; do
  grep -qE "(^|, )${library//+/\\+}( |,|$)" <<<"$depends" || problem "Depends does not name $library: $depends"
done
IFS=',' read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
  name="$(awk '{ print $1 }' <<<"$entry")"
  status="$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)"
  [[ "$status" == "install ok installed" ]] || problem "Depends names $name, which this machine does not have"
done

root="$scratch/root"
dpkg -x "$deb" "$root"
for file in usr/bin/zelkar usr/bin/zelkar-capture usr/share/zelkar/zelkar.xm usr/share/applications/zelkar.desktop \
            usr/share/man/man6/zelkar.6.gz usr/share/man/man1/zelkar-capture.1.gz usr/share/doc/zelkar/copyright \
            usr/share/doc/zelkar/changelog.Debian.gz usr/share/metainfo/org.example.zelkar.metainfo.xml \
            usr/share/icons/hicolor/256x256/apps/zelkar.png; do
  [[ -f "$root/$file" ]] || problem "missing from the package: /$file"
done
entry="$root/usr/share/applications/zelkar.desktop"
grep -qx 'Exec=/usr/bin/zelkar' "$entry" || problem "desktop entry: $(grep '^Exec=' "$entry")"
grep -qx 'Path=/usr/share/zelkar' "$entry" || problem "desktop entry: $(grep '^Path=' "$entry")"
missing="$(ldd "$root/usr/bin/zelkar" "$root/usr/bin/zelkar-capture" | grep 'not found' || true)"
[[ -z "$missing" ]] || problem "libraries not found: $missing"

# The programs, run from the scratch root.
version="$("$root/usr/bin/zelkar" --version)"
echo "zelkar --version: $version"
[[ "$version" == "zelkar $(field Version | sed 's/-[^-]*$//')" ]] || problem "zelkar --version said '$version'"
"$root/usr/bin/zelkar" --help | grep -q -- '--no-prompt' || problem "zelkar --help does not list --no-prompt"

# One second of the show captured, on the fixture and on the soundtrack the package ships.
for module in "$fixture" "$root/usr/share/zelkar/zelkar.xm"; do
  shots="$scratch/shots"
  rm -rf "$shots"
  if ! "$root/usr/bin/zelkar-capture" --module "$module" --seconds 1 --out "$shots"; then
    problem "zelkar-capture failed on $module"
    continue
  fi
  rows=$(($(wc -l <"$shots/frames.csv") - 1))
  pictures=$(find "$shots" -name 'frame_*.png' | wc -l)
  echo "zelkar-capture --module $module --seconds 1: $rows refreshes, $pictures pictures, $(stat -c %s "$shots/audio.wav") bytes of audio.wav"
  [[ $rows -eq 60 && $pictures -eq 60 ]] || problem "one second at 60 Hz gave $rows rows and $pictures pictures"
done

MANWIDTH=80 man -l "$root/usr/share/man/man6/zelkar.6.gz" | grep -q '^SYNOPSIS' || problem "man -l zelkar.6.gz shows no page"

[[ $fail -eq 0 ]] && echo "Debian package ok"
exit $fail
