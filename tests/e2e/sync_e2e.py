#!/usr/bin/env python3
"""The live show's sync, measured: the picture against the sound as heard.

Usage: sync_e2e.py ZELKAR FIXTURE SONG_REFERENCE WATCH_SCREEN [RUNS]

A PulseAudio server of the test's own (Debian's pulseaudio, a null sink, its
runtime folder in the test's folder) takes the show's sound; parec records
the sink's monitor while every read's arrival is timed on the monotonic
clock. watch_screen polls the X screen on the same clock. The null sink
passes the song on bit-exact, so the recording is lined up with the song as
rendered (song_reference) sample for sample: by the song's first sound, which
must be the song's start (the first run starts the show on a sound server
that has just started, whose sink sleeps for a while), then wherever each new
order is found near its place, which gives the moment it is heard. The offset
of a switch is the first picture of the new scene minus that moment. Each
run's offsets are printed in ms; the case fails when in its best run a new
scene comes more than EARLY_MS before its sound or LATE_MS after it, bounds a
loaded two-core machine still meets.

Without pulseaudio or parec (or the tools of show_e2e.py) the case is skipped (77).
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

import show_e2e
from show_e2e import Desktop, Failure, expect, kill_group, run_case, start_show, until

RATE = 44100
FRAME = 4  # bytes of one stereo frame of 16-bit samples
EARLY_MS = 25
LATE_MS = 50
# The fixture plays with the soundtrack's written cues, given by hand: each scene from its order.
SWITCHES = {"B": 11, "C": 30, "D": 46}


class SoundServer:
    """pulseaudio with one null sink, its runtime folder and home in `folder`."""

    def __init__(self, folder):
        self.folder = folder
        self.runtime = os.path.join(folder, "pulse-runtime")
        self.process = None

    def env(self, **extra):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.folder,
                   PULSE_SERVER=f"unix:{self.runtime}/pulse/native")
        env.update(extra)
        return env

    def __enter__(self):
        os.makedirs(self.runtime, mode=0o700)
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
             "--disallow-exit", "-L", "module-native-protocol-unix", "-L",
             "module-null-sink sink_name=measured rate=44100 channels=2", "-L", "module-always-sink"],
            env=self.env(), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.folder, "pulse.txt"), "w"),
            start_new_session=True)
        until(lambda: subprocess.run(["pactl", "info"], env=self.env(), capture_output=True).returncode == 0, 15,
              "pulseaudio to start")
        subprocess.run(["pactl", "set-default-sink", "measured"], env=self.env(), check=True, capture_output=True)
        return self

    def __exit__(self, *exc):
        kill_group(self.process)


class Recording:
    """parec on the sink's monitor; each read's arrival timed on the monotonic clock.

    A read comes after its last frame was recorded, never before it, so each read
    bounds when the frames before it were recorded; the earliest bound is the best.
    The bounds are taken near the frame asked about: a recording that falls behind
    and drops frames (a busy machine) would otherwise date what follows too early."""

    def __init__(self, server):
        self.process = subprocess.Popen(
            ["parec", "-d", "measured.monitor", "--format=s16le", f"--rate={RATE}", "--channels=2", "--raw",
             "--latency-msec=2"], env=server.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.data = bytearray()
        self.reads = []  # (monotonic time of a read, frames recorded by then)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                return
            self.data += chunk
            self.reads.append((time.monotonic(), len(self.data) // FRAME))

    def time_of(self, frame):
        """The monotonic time recording frame `frame` was recorded, from the reads of
        the half second after it."""
        bounds = [at - (frames - frame) / RATE for at, frames in self.reads if frame < frames <= frame + RATE // 2]
        expect(bounds, f"no read of the recording came within half a second after its frame {frame}")
        return min(bounds)

    def stop(self):
        kill_group(self.process)
        self.thread.join(5)

    def wait_live(self):
        """Until the sink's monitor delivers: a null sink that has been idle sleeps
        for about 2 s before it plays a new stream."""
        until(lambda: self.frames() >= RATE // 4, 15, "the recording to begin")

    def frames(self):
        """Frames recorded so far."""
        return len(self.data) // FRAME


def first_sound(audio, threshold=64):
    """The first frame of raw 16-bit stereo `audio` louder than `threshold`."""
    samples = struct.unpack(f"<{len(audio) // 2}h", audio[:len(audio) // 2 * 2])
    for i in range(0, len(samples) - 1, 2):
        if abs(samples[i]) > threshold or abs(samples[i + 1]) > threshold:
            return i // 2
    return None


def found_at(recorded, reference, frame, near, reach, length=RATE // 20):
    """The recording's frame that holds the song's frame `frame`: where `length` frames
    of the reference from it are found sample for sample (the null sink passes one
    stream on bit-exact), the one nearest `near` within `reach` frames; None if nowhere."""
    block = reference[frame * FRAME:(frame + length) * FRAME]
    first = max(0, (near - reach) * FRAME)
    last = (near + reach) * FRAME + len(block)
    best = None
    at = recorded.find(block, first, last)
    while at >= 0:
        if at % FRAME == 0 and (best is None or abs(at // FRAME - near) < abs(best - near)):
            best = at // FRAME
        at = recorded.find(block, at + 1, last)
    return best


def line_up(recorded, reference):
    """The recording's frame where the song's frame 0 is, from the song's first sound,
    checked sample for sample: a recording that does not begin with the song's start
    (a sound server that dropped it, or a show that skipped it) is no measure."""
    heard, made = first_sound(recorded), first_sound(reference)
    if heard is None or made is None:
        raise Failure("no sound in the recording or the reference")
    offset = heard - made
    if found_at(recorded, reference, made, heard, 0, RATE // 50) is None:
        raise Failure(f"the recording's first sound (its frame {heard}) is not the song's start: "
                      "the sound server or the show left the song's first frames out")
    return offset


def follow(recorded, reference, offset, frames):
    """The recording's frames that hold the song's frames `frames` (ascending), following
    the song through the recording 50 ms at a time from the song's frame 0 at recording
    frame `offset`: a sound server that drops or holds back some of it moves the song
    within the recording, and the fixture repeats itself every 320 ms, so each step looks
    only 150 ms either way of where the last one was found. None for a frame not found."""
    found = {}
    shift = offset
    step = RATE // 20
    at = 0
    for frame in frames:
        while at + step <= frame:
            where = found_at(recorded, reference, at, at + shift, RATE * 15 // 100)
            if where is not None:
                shift = where - at
            at += step
        where = found_at(recorded, reference, frame, frame + shift, RATE * 15 // 100)
        found[frame] = where
        if where is not None:
            shift = where - frame
    return found


def measure_once(program, fixture, reference_tool, watcher, folder, cold):
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    audio = os.path.join(folder, "reference.raw")
    def reference_of(seconds):
        return subprocess.run([reference_tool, fixture, str(RATE), str(seconds), audio], capture_output=True,
                              text=True, check=True).stdout.split("\n")
    starts = {}
    for line in filter(None, reference_of(0)):
        order, frame = (int(word) for word in line.split())
        starts.setdefault(order, frame)
    # The song as rendered, to a second past its last switch.
    last_switch = max(starts[order] for order in SWITCHES.values()) / RATE
    reference_of(last_switch + 1)
    with open(audio, "rb") as raw:
        reference = raw.read()

    signatures = os.path.join(folder, "signatures.txt")
    with open(signatures, "w") as out:
        for letter, colours in show_e2e.scene_signatures().items():
            out.write(letter + " " + " ".join(",".join(str(c) for c in colour) for colour in colours) + "\n")

    with SoundServer(folder) as server, Desktop(folder) as desktop:
        recording = Recording(server)
        if not cold:
            recording.wait_live()
        screen_log = open(os.path.join(folder, "screen.txt"), "w+")
        watch = subprocess.Popen([watcher, signatures], env=desktop.env(), stdout=screen_log,
                                 stderr=open(os.path.join(folder, "watch.txt"), "w"), start_new_session=True)
        try:
            run = start_show([program, "--window", "--scale", "1", "--cues", "11,30,46,59"], folder, desktop,
                             SDL_AUDIODRIVER="pulseaudio",
                             PULSE_SERVER=server.env()["PULSE_SERVER"], XDG_RUNTIME_DIR=server.runtime)
            code = run.finish(last_switch + 60)
            expect(code == 0, f"exit status {code}", run)
            expect("audio device opened: pulseaudio" in run.stderr(), "the show did not play on pulseaudio", run)
        finally:
            if watch.poll() is None:
                watch.send_signal(signal.SIGTERM)
            try:
                watch.wait(5)
            except subprocess.TimeoutExpired:
                kill_group(watch)
            recording.stop()
        screen_log.seek(0)
        changes = [(int(t) / 1e9, what) for t, what in (line.split() for line in screen_log if line.strip())]

    recorded = bytes(recording.data)
    with open(os.path.join(folder, "recorded.raw"), "wb") as out:
        out.write(recorded)
    offset = line_up(recorded, reference)
    # How far the recording's dates drift from its frame count over the song: the frames parec dropped.
    last = len(recorded) // FRAME - RATE
    dropped_ms = (recording.time_of(last) - recording.time_of(offset) - (last - offset) / RATE) * 1000
    heard_at = follow(recorded, reference, offset, sorted(starts[order] for order in SWITCHES.values()))
    offsets = {}
    with open(os.path.join(folder, "measured.txt"), "w") as log:
        log.write(f"song frame 0 at recording frame {offset}, heard at {recording.time_of(offset):.6f}; "
                  f"the recording's time base moved by {dropped_ms:+.1f} ms to its end\n")
        for scene, order in SWITCHES.items():
            continuous = offset + starts[order]
            found = heard_at[starts[order]]
            seen = next((t for t, what in changes if what == scene), None)
            black = next((t for t, what in reversed(changes) if what == "black" and seen and t < seen), None)
            expect(seen is not None, f"scene {scene} never seen: {changes}")
            if found is None:
                # The sound server dropped or held back so much of the song that it
                # could not be followed (a machine too busy for it): not measured.
                log.write(f"order {order} not found in the recording\n")
                offsets[scene] = None
                continue
            log.write(f"order {order} heard at recording frame {found}, "
                      f"{(found - continuous) * 1000 / RATE:+.1f} ms from the song played without a break\n")
            heard = recording.time_of(found)
            offsets[scene] = ((seen - heard) * 1000, (black - heard) * 1000 if black else None)
    return offsets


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
        def said(scene, measured):
            if measured is None:
                return f"{scene} not measured"
            seen, black = measured
            return f"{scene} {seen:+.1f} ms" + (f" (black {black:+.1f} ms)" if black is not None else "")
        print("run %d%s: " % (n, " (a sound server just started)" if cold else "") +
              ", ".join(said(scene, measured) for scene, measured in offsets.items()), flush=True)
        with open(os.path.join(run_folder, "measured.txt")) as measured:
            print("".join("  " + line for line in measured), end="", flush=True)
        results.append(offsets)
    # A sound server starved of time on a busy machine drops or holds back the
    # song's sound now and then, which the show cannot see; it is held to the
    # bounds in its best run, one in which each switch could be measured.
    def worst(offsets):
        if None in offsets.values():
            return float("inf")
        return max(max(-EARLY_MS - seen, 0) + max(seen - LATE_MS, 0) for seen, _ in offsets.values())
    best = min(results, key=worst)
    expect(None not in best.values(), "in no run could every switch be measured: the sound server skipped")
    for scene, (seen, _) in best.items():
        expect(-EARLY_MS <= seen <= LATE_MS,
               f"scene {scene} seen {seen:+.1f} ms from its first sound in the best run, outside -{EARLY_MS}..+{LATE_MS} ms")


def main():
    if len(sys.argv) not in (5, 6):
        print(f"usage: {sys.argv[0]} ZELKAR FIXTURE SONG_REFERENCE WATCH_SCREEN [RUNS]", file=sys.stderr)
        return 2
    program, fixture, reference_tool, watcher = (os.path.abspath(a) for a in sys.argv[1:5])
    runs = int(sys.argv[5]) if len(sys.argv) == 6 else 1
    missing = [tool for tool in ("pulseaudio", "parec", "pactl") if shutil.which(tool) is None]
    if missing:
        print(f"SKIP switches_follow_the_sound: {', '.join(missing)} missing", file=sys.stderr)
        return 1 if os.environ.get("CI") else show_e2e.SKIPPED
    return run_case("switches_follow_the_sound", lambda folder: case_switches_follow_the_sound(
        program, fixture, reference_tool, watcher, folder, runs), prefix="zelkar-sync-")


if __name__ == "__main__":
    sys.exit(main())
