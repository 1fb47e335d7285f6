#!/usr/bin/env bash
# zelkar-capture.exe --video under Wine, with a stand-in ffmpeg.exe found on
# PATH: the pictures go through the pipe to the encoder, the sound is muxed
# in, and the file gets its name, also in a folder whose name has a blank and
# is given the Windows way (drive letter, backslashes).
#
# Usage: tests/windows/capture_video_wine.sh WINE-RUN CAPTURE.exe FAKE-FFMPEG.exe FIXTURE
set -euo pipefail
wine_run="$1"
capture="$2"
fake_ffmpeg="$3"
fixture="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tools" "$work/my videos"
cp "$fake_ffmpeg" "$work/tools/ffmpeg.exe"
windows_path() { echo "Z:${1//\//\\}"; }

fail() { echo "FAIL: $*" >&2; exit 1; }
# One second at 60 refreshes, 320 x 240 in YUV 4:2:0 each.
WINEPATH="$(windows_path "$work/tools")" "$wine_run" "$capture" --module "$fixture" \
  --video "$(windows_path "$work/my videos/show.mp4")" --seconds 1 --scale 1 ||
  fail "zelkar-capture.exe --video ended with status $?"

video="$work/my videos/show.mp4"
[[ -f "$video" ]] || fail "no show.mp4 in the folder: $(ls -A "$work/my videos")"
leftovers="$(find "$work/my videos" -mindepth 1 -maxdepth 1 ! -name show.mp4 -printf '%f\n')"
[[ -z "$leftovers" ]] || fail "parts left behind: $leftovers"
expect_line() { grep -qxF -- "$1" "$video" || fail "'$1' missing from what ffmpeg was given:"$'\n'"$(cat "$video")"; }
expect_line "stdin $((60 * 320 * 240 * 3 / 2))"  # the encoder read every picture
expect_line "320x240"
expect_line "libx264"
expect_line "stdin 0"                        # the muxer read nothing
expect_line "bytes $((44 + 44100 * 4))"      # one second of 16-bit stereo sound
echo "ok: $(grep -c . "$video") lines from the stand-in ffmpeg"
