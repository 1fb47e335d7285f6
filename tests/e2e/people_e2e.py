#!/usr/bin/env python3
"""End-to-end runs of the real zelkar program as people meet it: its command
line, its messages, the signals it is sent, the start prompt's box and the end
of its sound. Same private desktop and helpers as show_e2e.py.

Usage: people_e2e.py ZELKAR FIXTURE FORMAT_SONGS CASE
"""

import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time

import show_e2e
from show_e2e import Desktop, Run, SCREEN, expect, until

# Seconds a signal may take to end the program on a busy machine; about 0.2 s when quiet.
SIGNAL_SLACK = 5.0


def children(pid):
    """The ids of the processes whose parent is `pid` (SDL shows its boxes from a forked child)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def alive(pid):
    """True while `pid` exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class Started(Run):
    """A start of the program with arguments."""

    def __init__(self, program, folder, env, args=()):
        super().__init__([program, *args], folder, env, preexec_fn=no_core_files)

    def wait_for(self, text, seconds):
        until(lambda: text in self.stderr() or not self.running(), seconds, repr(text))
        expect(text in self.stderr(), f"the program ended before {text!r}", self)

    def ended_within(self, seconds):
        """The exit status if the program ends within `seconds`, else None (it is then still running)."""
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None


def prompt_box(run):
    """Waits for the start prompt's box process and a moment for it to be drawn; returns its id."""
    until(lambda: children(run.process.pid) or not run.running(), 20, "the start prompt")
    expect(run.running(), "the program ended before its prompt", run)
    box = children(run.process.pid)[0]
    time.sleep(0.7)
    return box


# --- Command line -------------------------------------------------------------

def case_window_sizes(program, fixture, songs, folder):
    # --no-prompt starts the show without a key; the window's size follows --window and --scale.
    # --window alone takes the largest multiple of 320 x 240 that fits the screen under the
    # window manager's title bar: 960 x 720 on 1024 x 768, 640 x 480 on 1280 x 720.
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    screens = {SCREEN: [([], SCREEN), (["--window"], (960, 720)), (["--scale", "2"], (640, 480)),
                        (["--window", "--scale=1"], (320, 240))],
               (1280, 720): [([], (1280, 720)), (["--window"], (640, 480)), (["--scale", "3"], (960, 720))]}
    for screen, sizes in screens.items():
        check_window_sizes(program, folder, screen, sizes)


def check_window_sizes(program, folder, screen, sizes):
    with Desktop(folder, screen) as desktop:
        for args, size in sizes:
            run = Started(program, folder, desktop.env(ZELKAR_TRACE="1"), ["--no-prompt", *args])
            try:
                run.wait_for("renderer ", 20)
                expect(until(lambda: desktop.window_geometry() == size, 5, "", fail=False),
                       f"{args}: window of {desktop.window_geometry()}, not {size}", run)
                desktop.key("Escape")
                code = run.finish(10)
                expect(code == 0, f"{args}: exit status {code} after Escape", run)
                print(f"{screen[0]} x {screen[1]} screen: zelkar --no-prompt {' '.join(args)}: "
                      f"window {size[0]} x {size[1]}")
            finally:
                run.stop()


def case_plays_other_formats(program, fixture, songs, folder):
    # A module named on the command line, from a folder without zelkar.xm, in MOD and S3M:
    # the show runs through its scenes to its end past order 58.
    with Desktop(folder) as desktop:
        for name in ["zelkar.mod", "zelkar.s3m"]:
            path = os.path.join(songs, name)
            run = Started(program, folder, desktop.env(ZELKAR_TRACE="1"), ["--no-prompt", "--window", path])
            code = run.finish(30)
            expect(code == 0, f"{name}: exit status {code}", run)
            expect(f"module loaded: {path}" in run.stderr(), f"{name} was not the module played", run)
            expect("pictures shown" in run.stderr(), f"{name}: no pictures were shown", run)


def case_a_short_song_ends_the_show(program, fixture, songs, folder):
    # A song of 2.24 s: the scenes are spread over
    # it and the show ends with it, by itself; with --loop it plays on.
    path = os.path.join(songs, "short.s3m")
    with Desktop(folder) as desktop:
        run = Started(program, folder, desktop.env(ZELKAR_TRACE="1"), ["--no-prompt", "--window", path])
        code = run.finish(15)
        expect(code == 0, f"exit status {code}: the show did not end with the song", run)
        expect("pictures shown" in run.stderr(), "no pictures were shown", run)
        print("short.s3m: the show ended by itself")
        run = Started(program, folder, desktop.env(ZELKAR_TRACE="1"), ["--no-prompt", "--window", "--loop", path])
        time.sleep(5)
        expect(run.running(), "with --loop the show ended by itself", run)
        desktop.key("Escape")
        code = run.finish(10)
        expect(code == 0, f"exit status {code} after Escape", run)
        print("short.s3m --loop: still running after 5 s, ended by Escape")


def case_usage_errors(program, fixture, songs, folder):
    for args in (["--bogus"], ["--scale", "0"], ["a.xm", "b.xm"], ["--window", "--fullscreen"],
                 ["--cues", "11,30,46"], ["--cues=1:00,0:30,2:00,3:00"], ["--loop=1"], ["--subsong", "x"],
                 ["--audio-delay", "2001"]):
        result = subprocess.run([program, *args], cwd=folder, capture_output=True, text=True, timeout=10)
        lines = result.stderr.splitlines()
        expect(result.returncode == 2, f"{args}: exit status {result.returncode}")
        expect(len(lines) == 1 and lines[0].startswith("zelkar: "), f"{args}: standard error {result.stderr!r}")
        print(f"zelkar {' '.join(args)}: {lines[0]}")


# --- Messages -------------------------------------------------------------------

def shown_failure(desktop, program, folder, args=(), env=None):
    """Runs the program until it reports a failure (answering its boxes with Return); returns the run."""
    run = Started(program, folder, env or desktop.env(), ["--no-prompt", *args])
    deadline = time.monotonic() + 20
    while run.running() and time.monotonic() < deadline:
        desktop.key("Return")
        time.sleep(0.3)
    code = run.finish(5)
    expect(code == 1, f"exit status {code} after a failure", run)
    return run


def line_after(text, message):
    lines = text.splitlines()
    expect(message in lines, f"no {message!r} on standard error:\n{text}")
    following = lines[lines.index(message) + 1:]
    expect(following, f"nothing follows {message!r}:\n{text}")
    return following[0]


def case_messages_say_what_and_where(program, fixture, songs, folder):
    with Desktop(folder) as desktop:
        # No module anywhere the program looks.
        run = shown_failure(desktop, program, folder)
        cause = line_after(run.stderr(), "loading module error!")
        print(f"missing module: {cause}")
        expect("zelkar.xm" in cause and folder in cause, f"the cause names no file or folder: {cause}")
        expect(os.path.dirname(program) in cause, f"the cause does not name the program's folder: {cause}")

        # A file libopenmpt refuses, named on the command line.
        refused = os.path.join(folder, "broken.mod")
        with open(refused, "wb") as f:
            f.write(b"M.K." * 100)
        run = shown_failure(desktop, program, folder, ["broken.mod"])
        cause = line_after(run.stderr(), "loading module error!")
        print(f"refused module: {cause}")
        expect("broken.mod" in cause and folder in cause, f"the cause names no file or folder: {cause}")

    # No display at all.
    env = show_e2e.without_display()
    env["XDG_RUNTIME_DIR"] = folder
    run = Started(program, folder, env)
    code = run.finish(20)
    expect(code == 1, f"exit status {code} without a display", run)
    cause = line_after(run.stderr(), "nejde nastavit okno")
    print(f"no display: {cause}")
    expect(cause == "zelkar: no display: DISPLAY and WAYLAND_DISPLAY are not set", f"cause: {cause}", run)


# --- The start prompt and signals -------------------------------------------------

def case_stop_signals_at_the_prompt(program, fixture, songs, folder):
    # A stop signal at the prompt answers it as "I hate it" would, within a second,
    # and takes the prompt's box with it. The time is printed; the check allows
    # a loaded machine some slack (the fault it guards against waits for ever).
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    with Desktop(folder) as desktop:
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            run = Started(program, folder, desktop.env(ZELKAR_TRACE="1"))
            try:
                box = prompt_box(run)
                sent = time.monotonic()
                run.process.send_signal(number)
                code = run.ended_within(SIGNAL_SLACK)
                took = time.monotonic() - sent
                expect(code is not None, f"{number.name} at the prompt: still running after {SIGNAL_SLACK} s", run)
                expect(code == 0, f"{number.name} at the prompt: exit status {code}", run)
                expect(not alive(box), f"{number.name} at the prompt: the box outlived the program", run)
                expect("sound output" not in run.stderr(), f"{number.name} at the prompt started the sound", run)
                print(f"{number.name} at the prompt: ended in {took:.2f} s with status 0, box gone")
            finally:
                run.stop()


def case_the_prompt_dies_with_the_program(program, fixture, songs, folder):
    # Whatever ends the program while its prompt is up, the box goes too.
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    with Desktop(folder) as desktop:
        for number in (signal.SIGKILL, signal.SIGQUIT):
            run = Started(program, folder, desktop.env())
            try:
                box = prompt_box(run)
                sent = time.monotonic()
                run.process.send_signal(number)
                code = run.ended_within(SIGNAL_SLACK)
                expect(code == -number, f"{number.name} at the prompt: exit status {code}", run)
                gone = until(lambda: not alive(box), SIGNAL_SLACK, "", fail=False)
                took = time.monotonic() - sent
                expect(gone, f"{number.name}: the prompt's box is still up {SIGNAL_SLACK} s after the program died", run)
                print(f"{number.name} at the prompt: program and box gone in {took:.2f} s")
            finally:
                run.stop()


def case_signals_during_the_show(program, fixture, songs, folder):
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    with Desktop(folder) as desktop:
        # SIGHUP: the orderly ending, as SIGTERM.
        run = Started(program, folder, desktop.env(ZELKAR_TRACE="1"), ["--no-prompt"])
        run.wait_for("renderer ", 20)
        time.sleep(0.5)
        sent = time.monotonic()
        run.process.send_signal(signal.SIGHUP)
        code = run.finish(5)
        expect(code == 0, f"exit status {code} after SIGHUP", run)
        expect("pictures shown" in run.stderr(), "SIGHUP: the display was not given back the orderly way", run)
        print(f"SIGHUP during the show: orderly end in {time.monotonic() - sent:.2f} s")

        # SIGPIPE: ignored; the show goes on until Escape.
        run = Started(program, folder, desktop.env(ZELKAR_TRACE="1"), ["--no-prompt"])
        run.wait_for("renderer ", 20)
        run.process.send_signal(signal.SIGPIPE)
        time.sleep(1.0)
        expect(run.running(), "SIGPIPE ended the show", run)
        desktop.key("Escape")
        code = run.finish(10)
        expect(code == 0, f"exit status {code} after SIGPIPE and Escape", run)
        print("SIGPIPE during the show: ignored")

        # SIGQUIT: its usual meaning, the program ends at once.
        run = Started(program, folder, desktop.env(ZELKAR_TRACE="1"), ["--no-prompt"])
        run.wait_for("renderer ", 20)
        run.process.send_signal(signal.SIGQUIT)
        code = run.finish(5)
        expect(code == -signal.SIGQUIT, f"exit status {code} after SIGQUIT", run)
        expect("pictures shown" not in run.stderr(), "SIGQUIT was taken as an orderly stop", run)
        print("SIGQUIT during the show: ended by the signal")


def padded_module(fixture, path, extra):
    """The fixture with `extra` bytes of silence added to its last sample (the end of the file)."""
    with open(fixture, "rb") as f:
        data = bytearray(f.read())
    u16 = lambda at: struct.unpack_from("<H", data, at)[0]
    u32 = lambda at: struct.unpack_from("<I", data, at)[0]
    at = 60 + u32(60)
    for _ in range(u16(70)):  # the patterns
        at += u32(at) + u16(at + 7)
    for _ in range(u16(72)):  # the instruments, each with its sample headers and data
        samples = u16(at + 27)
        header = at + u32(at)
        at = header + 40 * samples + sum(u32(header + 40 * k) for k in range(samples))
        last = header + 40 * (samples - 1)
    struct.pack_into("<I", data, last, u32(last) + extra)
    with open(path, "wb") as f:
        f.write(data + bytes(extra))


def case_sighup_while_the_module_loads(program, fixture, songs, folder):
    # A named pipe as the module is refused at once: it is opened without
    # waiting for a writer, and it is not a regular file.
    pipe = os.path.join(folder, "zelkar.xm")
    os.mkfifo(pipe)
    with Desktop(folder) as desktop:
        run = shown_failure(desktop, program, folder)
        cause = line_after(run.stderr(), "loading module error!")
        expect("not a regular file" in cause, f"the pipe was not refused as not a file: {cause}", run)
        print(f"named pipe as the module: {cause}")
        os.remove(pipe)
        # A module of some 60 MB keeps the program loading for a moment. A SIGHUP
        # then must find the handlers in place (without them the program would die
        # of it) and end the show the orderly way, as it does when it comes later.
        padded_module(fixture, os.path.join(folder, "zelkar.xm"), 60 << 20)
        run = Started(program, folder, desktop.env(ZELKAR_TRACE="1"), ["--no-prompt"])
        run.wait_for("sound output", 20)
        run.process.send_signal(signal.SIGHUP)
        code = run.ended_within(20.0)
        expect(code == 0, f"exit status {code} after a SIGHUP while the module loads", run)
        print("SIGHUP while the module loads: taken; the program ended the orderly way")


# --- The end of the sound ----------------------------------------------------------

def read_samples(path):
    with open(path, "rb") as f:
        data = f.read()
    count = len(data) // 2
    return struct.unpack(f"<{count}h", data[:2 * count])


def case_escape_fades_the_music_out(program, fixture, songs, folder):
    # SDL's disk driver writes what the device plays to a file, at the device's pace.
    # The fixture holds long notes, so the music is on when Escape comes; the last
    # quarter second before the silence must fall off, not stop dead.
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    output = os.path.join(folder, "sound.raw")
    with Desktop(folder) as desktop:
        run = Started(program, folder, desktop.env(ZELKAR_TRACE="1", SDL_AUDIODRIVER="disk",
                                                   SDL_DISKAUDIOFILE=output), ["--no-prompt", "--window"])
        run.wait_for("renderer ", 20)
        time.sleep(1.2)
        desktop.key("Escape")
        code = run.finish(10)
        expect(code == 0, f"exit status {code}", run)
        expect("audio device opened: disk" in run.stderr(), "the disk driver was not used", run)
    text = run.stderr()
    rate = 44100 if "44100 Hz" in text else 22000
    samples = read_samples(output)
    loud = [i for i, s in enumerate(samples) if abs(s) > 64]
    expect(loud, "no sound was played", run)
    end = loud[-1] // 2  # the last frame with sound in it
    window = rate // 100  # 10 ms
    peaks = []
    for start in range(end - 30 * window, end + 1, window):
        frames = samples[2 * max(start, 0): 2 * (start + window)]
        peaks.append(max((abs(s) for s in frames), default=0))
    before, fading, last = max(peaks[:5]), peaks[5:], peaks[-2:]
    print(f"the last 300 ms before silence, peak per 10 ms: {peaks}")
    expect(before > 2000, f"the music was not playing before the end: peak {before}")
    expect(max(last) < before / 4, f"the sound stops dead: peak {max(last)} in the last 20 ms against {before}")
    thirds = [sum(fading[i:i + 8]) / 8 for i in (0, 8, 16)]
    expect(thirds[0] > thirds[1] > thirds[2], f"the fade does not fall: {fading}")


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        print(f"usage: {sys.argv[0]} ZELKAR FIXTURE FORMAT_SONGS CASE  (cases: {', '.join(CASES)})", file=sys.stderr)
        return 2
    fixture, songs = (os.path.abspath(a) for a in sys.argv[2:4])
    case = sys.argv[4]
    return show_e2e.run_case(
        case, lambda folder: CASES[case](show_e2e.program_of_its_own(sys.argv[1], folder), fixture, songs, folder))


if __name__ == "__main__":
    sys.exit(main())
