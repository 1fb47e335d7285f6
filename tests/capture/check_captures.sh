#!/usr/bin/env bash
# Captures the default soundtrack and the fixture module (with the
# soundtrack's written cues, given by hand) and compares every output file (PNGs, audio.wav, frames.csv) with the stored checksum lists in
# tests/capture/checksums/. A change meant to keep behaviour must leave them
# byte-identical; a change meant to alter pictures or sound updates the lists
# with --update, in the same commit, and says why.
#
# Usage: tests/capture/check_captures.sh CAPTURE-PROGRAM SOUNDTRACK FIXTURE [--update]
set -euo pipefail
capture="$1"
soundtrack="$2"
fixture="$3"
update=0
[[ "${4:-}" == "--update" ]] && update=1
lists="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/checksums"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
for name in soundtrack fixture; do
  arguments=(--module "$soundtrack")
  [[ "$name" == fixture ]] && arguments=(--module "$fixture" --cues "11,30,46,59")
  "$capture" "${arguments[@]}" --out "$work/$name" >/dev/null
  (cd "$work/$name" && LC_ALL=C sha256sum -- * | LC_ALL=C sort -k2) > "$work/$name.sha256"
  if [[ $update -eq 1 ]]; then
    cp "$work/$name.sha256" "$lists/$name.sha256"
    echo "$name: $(wc -l < "$lists/$name.sha256") files recorded"
  elif diff -q "$lists/$name.sha256" "$work/$name.sha256" >/dev/null; then
    echo "$name: $(wc -l < "$work/$name.sha256") files identical"
  else
    changed="$(diff "$lists/$name.sha256" "$work/$name.sha256" | grep -c '^>' || true)"
    echo "$name: $changed files differ from the stored capture; first differences:"
    diff "$lists/$name.sha256" "$work/$name.sha256" | grep '^[<>]' | head -8 || true
    status=1
  fi
done
exit $status
