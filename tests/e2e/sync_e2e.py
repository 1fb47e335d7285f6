#!/usr/bin/env python3
"""The live show's sync, measured: the picture against the sound as heard.

Usage: sync_e2e.py ZELKAR FIXTURE SONG_REFERENCE WATCH_SCREEN [RUNS]

The program plays into a PulseAudio server of the test's own, recorded
with parec, while watch_screen polls its window, both on the monotonic
clock; the recording is lined up with the song as rendered (song_reference)
sample for sample (see sync_harness.py). The first run starts the show on a
sound server that has just started, whose sink sleeps for a while: the song
must still be heard from its first frame. The offset of a switch is the
first picture of the new scene minus the moment the new order is heard. Each
run's offsets are printed in ms; the case fails when in its best run a new
scene comes more than EARLY_MS before its sound or LATE_MS after it, bounds a
loaded two-core machine still meets.

Without pulseaudio or parec (or the tools of show_e2e.py) the case is skipped (77).
"""

import os
import shutil
import sys

import show_e2e
from show_e2e import Desktop, expect, run_case, start_show
from sync_harness import (TOOLS, WRITTEN_CUES, Recording, ScreenWatch, SoundServer, best_run, last_switch_seconds,
                          said, song_reference, switch_offsets)

EARLY_MS = 25
LATE_MS = 50


def measure_once(program, fixture, reference_tool, watcher, folder, cold):
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    starts, reference = song_reference(reference_tool, fixture, folder)
    with SoundServer(folder) as server, Desktop(folder) as desktop:
        recording = Recording(server)
        if not cold:
            recording.wait_live()
        watch = ScreenWatch(watcher, folder, desktop.env())
        try:
            run = start_show([program, "--window", "--scale", "1", "--cues", WRITTEN_CUES], folder, desktop,
                             SDL_AUDIODRIVER="pulseaudio", PULSE_SERVER=server.env()["PULSE_SERVER"], XDG_RUNTIME_DIR=server.runtime)
            code = run.finish(last_switch_seconds(starts) + 60)
            expect(code == 0, f"exit status {code}", run)
            expect("audio device opened: pulseaudio" in run.stderr(), "the show did not play on pulseaudio", run)
        finally:
            watch.stop()
            recording.stop()
    return switch_offsets(recording, reference, starts, watch.changes, folder)


def case_switches_follow_the_sound(program, fixture, reference_tool, watcher, folder, runs):
    results = []
    for n in range(runs):
        run_folder = os.path.join(folder, f"run{n}")
        os.makedirs(run_folder)
        # The first run starts the show on a sound server that has just started, whose
        # sink sleeps: the song must still be heard from its first frame.
        cold = n == 0
        offsets = measure_once(show_e2e.program_of_its_own(program, run_folder), fixture, reference_tool, watcher,
                               run_folder, cold)
        print("run %d%s: " % (n, " (a sound server just started)" if cold else "") + said(offsets), flush=True)
        with open(os.path.join(run_folder, "measured.txt")) as measured:
            print("".join("  " + line for line in measured), end="", flush=True)
        results.append(offsets)
    best_run(results, EARLY_MS, LATE_MS)


def main():
    if len(sys.argv) not in (5, 6):
        print(f"usage: {sys.argv[0]} ZELKAR FIXTURE SONG_REFERENCE WATCH_SCREEN [RUNS]", file=sys.stderr)
        return 2
    program, fixture, reference_tool, watcher = (os.path.abspath(a) for a in sys.argv[1:5])
    runs = int(sys.argv[5]) if len(sys.argv) == 6 else 1
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"SKIP switches_follow_the_sound: {', '.join(missing)} missing", file=sys.stderr)
        return 1 if os.environ.get("CI") else show_e2e.SKIPPED
    return run_case("switches_follow_the_sound", lambda folder: case_switches_follow_the_sound(
        program, fixture, reference_tool, watcher, folder, runs), prefix="zelkar-sync-")


if __name__ == "__main__":
    sys.exit(main())
