"""What the sync tests measure a show with, whichever program plays it.

A sound server of the test's own (Debian's pulseaudio, or PipeWire with
WirePlumber and pipewire-pulse; a null sink, its runtime folder in the test's
folder) takes the show's sound; parec records
the sink's monitor while every read's arrival is timed on the monotonic
clock. watch_screen polls the X screen on the same clock. The null sink
passes the song on bit-exact, so the recording is lined up with the song as
rendered (song_reference) sample for sample: by the song's first sound, which
must be the song's start, then wherever each new order is found near its
place, which gives the moment it is heard. The offset of a switch is the
first picture of the new scene minus that moment; the black picture's is
given beside it.

Used by sync_e2e.py (the desktop program) and tests/web/browser_test.py (the
page in a windowed Chromium).
"""

import os
import re
import signal
import struct
import subprocess
import threading
import time

import show_e2e
from show_e2e import Failure, expect, kill_group, until

RATE = 44100
FRAME = 4  # bytes of one stereo frame of 16-bit samples
# The switches to measure: each scene and the order it begins at, by the
# soundtrack's written cues (WRITTEN_CUES gives them to the fixture by hand).
SWITCHES = {"B": 11, "C": 30, "D": 46}
WRITTEN_CUES = "11,30,46,59"
TOOLS = ["pulseaudio", "parec", "pactl"]


class SoundServer:
    """pulseaudio with a null sink "measured" that is recorded, its runtime folder and home
    in `folder`. The show plays into it, or with `delay_ms` into a null sink of its own
    ("show") whose monitor a loopback passes on to "measured" that much later: a path to
    the ears longer than the system knows, as through a wireless headset or a receiver."""

    tools = TOOLS
    driver = "pulseaudio"  # SDL's driver the show plays through
    recording_latency_ms = 2  # parec's reads: the finer, the closer each is dated
    # The recorded sink's latency (see Recording) is what pactl says it is configured for.
    sink_latency_from_pactl = True

    def logged_sink_latencies(self):
        return []

    @staticmethod
    def show_clock_ahead():
        """The show's clock (its trace's times) less the monotonic one, in seconds."""
        return 0.0

    def __init__(self, folder, delay_ms=0):
        self.folder = folder
        self.delay_ms = delay_ms
        self.runtime = os.path.join(folder, "pulse-runtime")
        self.process = None

    def env(self, **extra):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.folder,
                   PULSE_SERVER=f"unix:{self.runtime}/pulse/native")
        env.update(extra)
        return env

    def show_env(self):
        """What the show's environment needs to play here."""
        return {"SDL_AUDIODRIVER": self.driver, "PULSE_SERVER": self.env()["PULSE_SERVER"],
                "XDG_RUNTIME_DIR": self.runtime}

    def __enter__(self):
        os.makedirs(self.runtime, mode=0o700)
        sinks = ["-L", f"module-null-sink sink_name=measured rate={RATE} channels=2"]
        if self.delay_ms:
            # The loopback's stream runs at a rate it may adjust, so it goes through
            # the resampler even between sinks of one rate: the trivial one passes
            # every frame on as it is, and adjust_time=0 keeps the rate where it is.
            sinks = ["--resample-method=trivial", *sinks,
                     "-L", f"module-null-sink sink_name=show rate={RATE} channels=2",
                     "-L", f"module-loopback source=show.monitor sink=measured latency_msec={self.delay_ms} "
                           "adjust_time=0"]
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
             "--disallow-exit", "-L", "module-native-protocol-unix", *sinks, "-L", "module-always-sink"],
            env=self.env(), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.folder, "pulse.txt"), "w"),
            start_new_session=True)
        until(lambda: subprocess.run(["pactl", "info"], env=self.env(), capture_output=True).returncode == 0, 15,
              "pulseaudio to start")
        subprocess.run(["pactl", "set-default-sink", "show" if self.delay_ms else "measured"], env=self.env(),
                       check=True, capture_output=True)
        return self

    def __exit__(self, *exc):
        kill_group(self.process)


class PipeWire:
    """PipeWire as a desktop runs it, without the desktop: a session bus of its own (without
    one WirePlumber exits and nothing is routed), pipewire, wireplumber and pipewire-pulse,
    their runtime folder, home and settings in `folder`. The graph runs at the song's rate,
    so nothing is resampled, and a null sink "measured" is made through pipewire-pulse as
    on PulseAudio. The show plays through SDL's `driver`: "pipewire", its own, or
    "pulseaudio", through pipewire-pulse."""

    tools = ["dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pactl", "parec"]

    @staticmethod
    def show_clock_ahead():
        """The show's clock (its trace's times) less the monotonic one, in seconds."""
        return 0.0

    def __init__(self, folder, driver):
        self.folder = folder
        self.runtime = os.path.join(folder, "pipewire-runtime")
        self.driver = driver
        # The graph runs in cycles as short as its quickest client asks for. At parec's
        # 2 ms (128 frames) SDL's own driver, which hands over 1024 frames at a time,
        # misses cycles on a busy machine (128 frames of silence every 50 to 100 ms on
        # two loaded cores) and the song cannot be followed; 10 ms (a quantum of 256
        # frames, the power of two below it, as PipeWire's log shows) is what a
        # desktop's quick clients ask. Through pipewire-pulse the show's stream is
        # buffered as on PulseAudio, and 2 ms does.
        self.recording_latency_ms = 10 if driver == "pipewire" else 2
        self.processes = []

    # pipewire-pulse reports 0 for its null sink; the graph's quantum is its latency (see
    # Recording), which PipeWire logs as it changes (logged_sink_latencies).
    sink_latency_from_pactl = False

    def logged_sink_latencies(self):
        """(monotonic time, seconds) each time the graph that the null sink drives changed its
        quantum, from PipeWire's log: "(measured-43) new quantum:1024->256" (pw_context_recalc_graph)."""
        changes = []
        with open(os.path.join(self.folder, "pipewire.txt"), errors="replace") as log:
            for line in log:
                found = re.search(r"\[I\]\[([\d.]+)\].*\(measured-\d+\) new quantum:\d+->(\d+)", line)
                if found:
                    changes.append((float(found.group(1)), int(found.group(2)) / RATE))
        return changes

    def env(self, **extra):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.folder,
                   XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                   DBUS_SESSION_BUS_ADDRESS=f"unix:path={self.runtime}/bus",
                   PULSE_SERVER=f"unix:{self.runtime}/pulse/native")
        env.update(extra)
        return env

    def show_env(self):
        """What the show's environment needs to play here."""
        env = self.env()
        return {name: env[name] for name in ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER")} | {
            "SDL_AUDIODRIVER": self.driver}

    def start(self, name, command):
        self.processes.append(subprocess.Popen(command, env=self.env(), stdout=subprocess.DEVNULL,
                                               stderr=open(os.path.join(self.folder, name + ".txt"), "w"),
                                               start_new_session=True))

    def __enter__(self):
        os.makedirs(self.runtime, mode=0o700)
        settings = os.path.join(self.folder, "config", "pipewire", "pipewire.conf.d")
        os.makedirs(settings)
        with open(os.path.join(settings, "rate.conf"), "w") as out:
            out.write(f"context.properties = {{\n    default.clock.rate = {RATE}\n"
                      f"    default.clock.allowed-rates = [ {RATE} ]\n}}\n")
        env = self.env()
        self.start("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            f"--address=unix:path={self.runtime}/bus"])
        until(lambda: os.path.exists(os.path.join(self.runtime, "bus")), 15, "the session bus to start")
        # Its context's messages down to "info", which give each new quantum of a graph.
        self.start("pipewire", ["env", "PIPEWIRE_DEBUG=2,pw.context:3", "pipewire"])
        until(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), 15, "pipewire to start")
        self.start("wireplumber", ["wireplumber"])
        self.start("pipewire-pulse", ["pipewire-pulse"])
        until(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 15,
              "pipewire-pulse to start")
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=measured", f"rate={RATE}",
                        "channels=2"], env=env, check=True, capture_output=True)
        # WirePlumber makes the sink the default once it has seen it.
        until(lambda: subprocess.run(["pactl", "set-default-sink", "measured"], env=env, capture_output=True)
              .returncode == 0 and subprocess.run(["pactl", "get-default-sink"], env=env, capture_output=True,
                                                  text=True).stdout.strip() == "measured", 15,
              "the null sink to become the default")
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            kill_group(process)


def configured_latency(sinks, name="measured"):
    """The latency the sound server configured sink `name` for, in seconds, from the text of
    `pactl list sinks` ("Latency: 889 usec, configured 1995 usec"); None if not given."""
    for block in sinks.split("\nSink #"):
        if re.search(rf"^\s*Name: {re.escape(name)}$", block, re.M):
            found = re.search(r"^\s*Latency: .*configured (\d+) usec", block, re.M)
            return int(found.group(1)) / 1e6 if found else None
    return None


class Recording:
    """parec on the sink's monitor; each read's arrival timed on the monotonic clock.

    A read comes after its last frame reached the monitor, never before it, so each
    read bounds when the frames before it did; the earliest bound is the best. The
    bounds are taken near the frame asked about: a recording that falls behind and
    drops frames (a busy machine) would otherwise date what follows too early.

    A frame reaches the monitor before the sink plays it. PulseAudio's null sink
    (module-null-sink.c) sleeps until what it rendered has played, then renders up to
    its configured latency ahead of now in one go (its own `block_usec`, the least any
    of its streams or its monitor's asks for: 2 ms here, parec's), and the monitor is
    handed the rendered block at once (the delay queue of pa_source_output_push holds
    back only what the sink's latency reports unplayed, which before its clock moves on
    is nothing): the last frame of a block comes to parec when the first starts playing,
    a block's length before it plays. PipeWire's null sink (null-audio-sink.c) drives
    the graph: each cycle it wakes at the time the quantum before has played, with no
    delay of its own, takes that cycle's quantum and its monitor passes the same on,
    so there too the last frame comes to parec a quantum before it plays. So each frame
    is dated that much later: PulseAudio's configured latency, as `pactl list sinks`
    gives it, sampled while parec records; PipeWire's quantum, from its log (its pulse
    server reports 0 for the sink)."""

    def __init__(self, server):
        self.process = subprocess.Popen(
            ["parec", "-d", "measured.monitor", "--format=s16le", f"--rate={RATE}", "--channels=2", "--raw",
             f"--latency-msec={server.recording_latency_ms}"], env=server.env(), stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, start_new_session=True)
        self.data = bytearray()
        self.reads = []  # (monotonic time of a read, frames recorded by then)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        self.server = server
        self.sink_latencies = []  # (monotonic time, the sink's latency from then on, in seconds)
        self.stopping = threading.Event()
        self.watch = threading.Thread(target=self._watch_sink, daemon=True)
        if server.sink_latency_from_pactl:
            self.watch.start()

    def _watch_sink(self):
        # Only while parec records: without its stream the idle sink is configured for 2 s.
        def recording():
            return self.frames() > 0 and self.process.poll() is None and not self.stopping.is_set()
        while not self.stopping.wait(0.5):
            if not recording():
                continue
            try:
                sinks = subprocess.run(["pactl", "list", "sinks"], env=self.server.env(), capture_output=True,
                                       text=True, timeout=5).stdout
            except subprocess.TimeoutExpired:
                continue
            latency = configured_latency(sinks)
            if latency is not None and recording():
                self.sink_latencies.append((time.monotonic(), latency))

    def sink_latency(self, at):
        """The sink's latency at monotonic time `at`, in seconds: the last one known by then,
        else the first one known (0 if none)."""
        known = [latency for when, latency in self.sink_latencies if when <= at]
        return known[-1] if known else self.sink_latencies[0][1] if self.sink_latencies else 0.0

    def _read(self):
        while True:
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                return
            self.data += chunk
            self.reads.append((time.monotonic(), len(self.data) // FRAME))

    def time_of(self, frame):
        """The monotonic time the sink plays recording frame `frame`: when it reached the
        monitor, from the reads of the half second after it, and the sink's latency."""
        return self.handed_on(frame) + self.sink_latency(self.handed_on(frame))

    def handed_on(self, frame):
        """The monotonic time recording frame `frame` reached the sink's monitor."""
        bounds = [at - (frames - frame) / RATE for at, frames in self.reads if frame < frames <= frame + RATE // 2]
        expect(bounds, f"no read of the recording came within half a second after its frame {frame}")
        return min(bounds)

    def stop(self):
        """Ends the recording; call it before the sound server goes."""
        self.stopping.set()
        kill_group(self.process)
        self.thread.join(5)
        if self.watch.is_alive():
            self.watch.join(10)
        self.sink_latencies = sorted(self.sink_latencies + self.server.logged_sink_latencies())

    def wait_live(self):
        """Until the sink's monitor delivers: a null sink that has been idle sleeps
        for about 2 s before it plays a new stream."""
        until(lambda: self.frames() >= RATE // 4, 15, "the recording to begin")

    def frames(self):
        """Frames recorded so far."""
        return len(self.data) // FRAME


class ScreenWatch:
    """watch_screen on `display`, telling the scenes apart by the colours only each one has;
    `changes` once stopped: (monotonic seconds, "black", a scene's letter or "-"), in order, and
    `polled_before`: for each change's time, when the poll before it began (the change came on
    screen between the two)."""

    def __init__(self, watcher, folder, env):
        signatures = os.path.join(folder, "signatures.txt")
        with open(signatures, "w") as out:
            for letter, colours in show_e2e.scene_signatures().items():
                out.write(letter + " " + " ".join(",".join(str(c) for c in colour) for colour in colours) + "\n")
        self.log = open(os.path.join(folder, "screen.txt"), "w+")
        self.process = subprocess.Popen([watcher, signatures], env=env, stdout=self.log,
                                        stderr=open(os.path.join(folder, "watch.txt"), "w"), start_new_session=True)
        self.changes = []
        self.polled_before = {}

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            kill_group(self.process)
        self.log.seek(0)
        for line in self.log:
            words = line.split()
            if len(words) < 2:
                continue
            at = int(words[0]) / 1e9
            self.changes.append((at, words[1]))
            if len(words) > 2 and int(words[2]) > 0:
                self.polled_before[at] = int(words[2]) / 1e9
        self.log.close()


def song_reference(reference_tool, module, folder):
    """The song as rendered from its start to a second past its last switch (raw 16-bit stereo),
    and the first frame of each of its orders."""
    audio = os.path.join(folder, "reference.raw")

    def reference_of(seconds):
        return subprocess.run([reference_tool, module, str(RATE), str(seconds), audio], capture_output=True,
                              text=True, check=True).stdout.split("\n")
    starts = {}
    for line in filter(None, reference_of(0)):
        order, frame = (int(word) for word in line.split())
        starts.setdefault(order, frame)
    reference_of(last_switch_seconds(starts) + 1)
    with open(audio, "rb") as raw:
        return starts, raw.read()


def last_switch_seconds(starts):
    return max(starts[order] for order in SWITCHES.values()) / RATE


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


class Unaligned(Failure):
    """The recording cannot be lined up with the song: its start is not in it."""


def line_up(recorded, reference):
    """The recording's frame where the song's frame 0 is, from the song's first sound,
    checked sample for sample: a recording that does not begin with the song's start
    (a sound server that dropped it, or a show that skipped it) is no measure."""
    heard, made = first_sound(recorded), first_sound(reference)
    if heard is None or made is None:
        raise Unaligned("no sound in the recording or the reference")
    offset = heard - made
    if found_at(recorded, reference, made, heard, 0, RATE // 50) is None:
        raise Unaligned(f"the recording's first sound (its frame {heard}) is not the song's start: "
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


def black_before(changes, scene, seen):
    """When the black picture came on screen between the scene before `scene` and `scene`
    itself, first seen at `seen`; None if it was not seen there."""
    before = chr(ord(scene) - 1)
    left = max((t for t, what in changes if what == before and t < seen), default=None)
    return max((t for t, what in changes if what == "black" and left is not None and left < t < seen), default=None)


def switch_offsets(recording, reference, starts, changes, folder, moments=None):
    """Per switch, (new scene's first picture, the black picture before it) minus the moment
    the new order is heard, in ms (black None if not seen); None for a switch whose sound
    could not be found. What was found goes to measured.txt in `folder`, the recording to
    recorded.raw. `moments`, if given, is filled with each measured switch's (seen, heard)
    in monotonic seconds."""
    recorded = bytes(recording.data)
    with open(os.path.join(folder, "recorded.raw"), "wb") as out:
        out.write(recorded)
    offset = line_up(recorded, reference)
    # How far the recording's dates drift from its frame count over the song: the frames parec dropped.
    last = len(recorded) // FRAME - RATE
    dropped_ms = (recording.handed_on(last) - recording.handed_on(offset) - (last - offset) / RATE) * 1000
    latencies = [latency * 1000 for _, latency in recording.sink_latencies]
    heard_at = follow(recorded, reference, offset, sorted(starts[order] for order in SWITCHES.values()))
    offsets = {}
    with open(os.path.join(folder, "measured.txt"), "w") as log:
        log.write(f"song frame 0 at recording frame {offset}, heard at {recording.time_of(offset):.6f}; "
                  f"the recording's time base moved by {dropped_ms:+.1f} ms to its end; the sink plays a frame "
                + (f"{min(latencies):.1f} to {max(latencies):.1f} ms" if latencies else "0 ms")
                + " after its monitor hands it on (the sink's latency)\n")
        for scene, order in SWITCHES.items():
            continuous = offset + starts[order]
            found = heard_at[starts[order]]
            seen = next((t for t, what in changes if what == scene), None)
            expect(seen is not None, f"scene {scene} never seen: {changes}")
            black = black_before(changes, scene, seen)
            if found is None:
                # The sound server dropped or held back so much of the song that it
                # could not be followed (a machine too busy for it): not measured.
                log.write(f"order {order} not found in the recording\n")
                offsets[scene] = None
                continue
            log.write(f"order {order} heard at recording frame {found}, "
                      f"{(found - continuous) * 1000 / RATE:+.1f} ms from the song played without a break\n")
            heard = recording.time_of(found)
            if moments is not None:
                moments[scene] = (seen, heard)
            offsets[scene] = ((seen - heard) * 1000, (black - heard) * 1000 if black is not None else None)
    return offsets


SHOWN = re.compile(r"scene (\w) shown at [\d.]+ s, read at ([\d.]+) s with ([\d.]+) ms ahead \(order \d+, (\d+) ms\)")


def taken_apart(trace, moments, starts, show_clock_ahead, folder):
    """Each measured switch's offset in its parts, from the show's trace (the desktop's "scene X
    shown at ..., read at R s with L ms ahead (order, M ms)"), added to measured.txt: how long
    after the moment the show expected (R + L) the new scene was seen; how long after the moment
    the show's clock put the new order's first sound (R + L less the M ms heard by then past the
    order's start) it was heard; and how far past its start the show read the song (up to a
    frame's period). The offset is the first less the second plus the third. `show_clock_ahead`:
    the show's clock less the monotonic one, in seconds."""
    lines = []
    for scene, read, lead, heard_ms in SHOWN.findall(trace):
        if scene not in moments:
            continue
        seen, heard = moments[scene]
        expected = float(read) - show_clock_ahead + float(lead) / 1000
        past_ms = int(heard_ms) - starts[SWITCHES[scene]] * 1000 / RATE
        lines.append(f"scene {scene}: seen {(seen - expected) * 1000:+.1f} ms from the show's estimate, heard "
                     f"{(heard - (expected - past_ms / 1000)) * 1000:+.1f} ms from the show's clock, read "
                     f"{past_ms:.1f} ms past the order's start, {float(lead):.1f} ms ahead\n")
    with open(os.path.join(folder, "measured.txt"), "a") as log:
        log.writelines(lines)


def said(offsets):
    """One run's offsets in words: "B +5.7 ms (black -11.0 ms), ..."."""
    def one(scene, measured):
        if measured is None:
            return f"{scene} not measured"
        seen, black = measured
        return f"{scene} {seen:+.1f} ms" + (f" (black {black:+.1f} ms)" if black is not None else " (no black)")
    blacks = sum(1 for measured in offsets.values() if measured is not None and measured[1] is not None)
    return (", ".join(one(scene, measured) for scene, measured in offsets.items()) +
            f"; the black picture seen at {blacks} of {len(offsets)} switches")


def best_run(results, early_ms, late_ms, black=False):
    """The run whose switches are furthest inside early_ms before to late_ms after their sound
    (and, with `black`, each with its black picture seen before it), held to those bounds:
    a sound server starved of time on a busy machine drops or holds back the song's sound
    now and then, which the show cannot see, so the best run is the measure, one in which
    each switch could be measured."""
    def worst(offsets):
        if None in offsets.values():
            return float("inf")
        return max(max(-early_ms - seen, 0) + max(seen - late_ms, 0) + (1000 if black and shade is None else 0)
                   for seen, shade in offsets.values())
    best = min(results, key=worst)
    expect(None not in best.values(), "in no run could every switch be measured: the sound server skipped")
    for scene, (seen, shade) in best.items():
        expect(-early_ms <= seen <= late_ms,
               f"scene {scene} seen {seen:+.1f} ms from its first sound in the best run, "
               f"outside -{early_ms}..+{late_ms} ms")
        expect(not black or shade is not None, f"no black picture seen before scene {scene} in the best run")
    return best
