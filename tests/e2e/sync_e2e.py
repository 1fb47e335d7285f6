#!/usr/bin/env python3
"""The live show's sync, measured: the picture against the sound as heard.

Usage: sync_e2e.py ZELKAR FIXTURE SONG_REFERENCE WATCH_SCREEN SETUP [RUNS]

The program plays into a sound server of the test's own, recorded with
parec, while watch_screen polls its window, both on the monotonic clock; the
recording is lined up with the song as rendered (song_reference) sample for
sample (see sync_harness.py). The first run starts the show on a sound server
that has just started, whose sink sleeps for a while: the song must still be
heard from its first frame. The offset of a switch is the first picture of
the new scene minus the moment the new order is heard. Each run's offsets are
printed in ms, with whether the black picture was seen before the new scene;
the case fails when in its best run a new scene comes more than EARLY_MS
before its sound or LATE_MS after it, bounds a loaded two-core machine still
meets.

SETUP is the sound server and the way the show reaches it:
  pulseaudio      Debian's pulseaudio, SDL's pulseaudio driver
  late_ears       the same, with a loopback that passes the show's sink on to
                  the recorded one LOOPBACK_MS later, as a wireless headset or
                  a receiver does unknown to the system: a first run without
                  --audio-delay must see each new scene about that much before
                  its sound, the runs after it with --audio-delay LOOPBACK_MS
                  are held to the bounds
  pipewire        PipeWire with WirePlumber and pipewire-pulse, as a desktop
                  runs them, SDL's own pipewire driver
  pipewire_pulse  the same server, SDL's pulseaudio driver through pipewire-pulse

Without the setup's server or parec (or the tools of show_e2e.py) the case is
skipped (77), or fails where the environment variable CI is set.
"""

import os
import shutil
import sys

import show_e2e
from show_e2e import Desktop, expect, run_case, start_show
from sync_harness import (WRITTEN_CUES, PipeWire, Recording, ScreenWatch, SoundServer, best_run,
                          last_switch_seconds, said, song_reference, switch_offsets, taken_apart)

EARLY_MS = 25
LATE_MS = 50
# What the late_ears setup adds between the show's sink and the recorded one.
LOOPBACK_MS = 200

SETUPS = {
    "pulseaudio": lambda folder: SoundServer(folder),
    "late_ears": lambda folder: SoundServer(folder, LOOPBACK_MS),
    "pipewire": lambda folder: PipeWire(folder, "pipewire"),
    "pipewire_pulse": lambda folder: PipeWire(folder, "pulseaudio"),
}


def measure_once(command, args, fixture, reference_tool, watcher, folder, cold, server, stop=None):
    """One run of `command` (the program, and what starts it) with `args` on `server` (a
    sound server not yet started); `stop`, if given, is called once the run is over, before
    its desktop goes."""
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    starts, reference = song_reference(reference_tool, fixture, folder)
    with server, Desktop(folder) as desktop:
        recording = Recording(server)
        if not cold:
            recording.wait_live()
        watch = ScreenWatch(watcher, folder, desktop.env())
        try:
            run = start_show([*command, "--window", "--scale", "1", "--cues", WRITTEN_CUES, *args], folder, desktop,
                             **server.show_env())
            code = run.finish(last_switch_seconds(starts) + 60)
            expect(code == 0, f"exit status {code}", run)
            expect(f"audio device opened: {server.driver}" in run.stderr(),
                   f"the show did not play through SDL's {server.driver} driver", run)
        finally:
            watch.stop()
            recording.stop()
            if stop is not None:
                stop()
    moments = {}
    offsets = switch_offsets(recording, reference, starts, watch.changes, folder, moments)
    taken_apart(run.stderr(), moments, starts, server.show_clock_ahead(), folder)
    return offsets


def measure_runs(command_in, fixture, reference_tool, watcher, folder, server_in, runs, args=(), first=0, stop=None):
    """`runs` runs of the show with `args`, numbered from `first`, each in a folder of its
    own: `command_in(run_folder)` gives the command that starts the program there,
    `server_in(run_folder)` a fresh sound server. Run 0 starts the show on a sound server
    that has just started, whose sink sleeps: the song must still be heard from its first
    frame. Prints each run's offsets and returns them."""
    results = []
    for n in range(first, first + runs):
        run_folder = os.path.join(folder, f"run{n}")
        os.makedirs(run_folder)
        cold = n == 0
        offsets = measure_once(command_in(run_folder), args, fixture, reference_tool, watcher, run_folder, cold,
                               server_in(run_folder), stop)
        print(f"run {n}" + "".join(" " + arg for arg in args) + (" (a sound server just started)" if cold else "") +
              ": " + said(offsets), flush=True)
        with open(os.path.join(run_folder, "measured.txt")) as measured:
            print("".join("  " + line for line in measured), end="", flush=True)
        results.append(offsets)
    return results


def linux_runs(program, fixture, reference_tool, watcher, folder, setup, runs, args=(), first=0):
    """measure_runs of the desktop program, a copy of its own in each run's folder, on `setup`."""
    return measure_runs(lambda run_folder: [show_e2e.program_of_its_own(program, run_folder)], fixture,
                        reference_tool, watcher, folder, SETUPS[setup], runs, args, first)


def case_switches_follow_the_sound(program, fixture, reference_tool, watcher, folder, setup, runs):
    if setup != "late_ears":
        best_run(linux_runs(program, fixture, reference_tool, watcher, folder, setup, runs), EARLY_MS, LATE_MS)
        return
    # The loopback's LOOPBACK_MS, which no system reports: without the option the
    # pictures come that much before the sound (runs until one shows it, as many
    # as with the option at most), with it in step with it.
    low, high = -LOOPBACK_MS - EARLY_MS, -LOOPBACK_MS + LATE_MS
    def shows_the_delay(offsets):
        return all(measured is not None and low <= measured[0] <= high for measured in offsets.values())
    unaware = []
    while len(unaware) < runs and not (unaware and shows_the_delay(unaware[-1])):
        unaware += linux_runs(program, fixture, reference_tool, watcher, folder, setup, 1, first=len(unaware))
    expect(shows_the_delay(unaware[-1]),
           f"without --audio-delay in no run was each new scene seen {low:+}..{high:+} ms from its first sound")
    best_run(linux_runs(program, fixture, reference_tool, watcher, folder, setup, runs,
                        ["--audio-delay", str(LOOPBACK_MS)], first=len(unaware)), EARLY_MS, LATE_MS)


def main():
    if len(sys.argv) not in (6, 7) or sys.argv[5] not in SETUPS:
        print(f"usage: {sys.argv[0]} ZELKAR FIXTURE SONG_REFERENCE WATCH_SCREEN {'|'.join(SETUPS)} [RUNS]",
              file=sys.stderr)
        return 2
    program, fixture, reference_tool, watcher = (os.path.abspath(a) for a in sys.argv[1:5])
    setup = sys.argv[5]
    runs = int(sys.argv[6]) if len(sys.argv) == 7 else 1
    case = f"switches_follow_the_sound ({setup})"
    missing = [tool for tool in SETUPS[setup]("").tools if shutil.which(tool) is None]
    if missing:
        print(f"SKIP {case}: {', '.join(missing)} missing", file=sys.stderr)
        return 1 if os.environ.get("CI") else show_e2e.SKIPPED
    return run_case(case, lambda folder: case_switches_follow_the_sound(
        program, fixture, reference_tool, watcher, folder, setup, runs), prefix="zelkar-sync-")


if __name__ == "__main__":
    sys.exit(main())
