#!/usr/bin/env python3
"""End-to-end runs of the real zelkar program on a private X server.

Usage: show_e2e.py ZELKAR FIXTURE CASE

Each case starts its own Xvfb (a free display number picked by the server)
with openbox, runs the program in a fresh folder, talks to it with xdotool and
checks how it ends. Every process is started in its own session and stopped
with SIGKILL if it overstays, so a stuck run cannot outlive the test.

Without Xvfb, openbox, xdotool or xwd a case cannot run: it exits with 77
(skipped), or with 1 (failed) when the environment variable CI is set.
"""

import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

TITLE = "zelkar 40QD"
# How long a start may take to reach its prompt, its picture or its error.
START_SECONDS = 20
SCREEN = (1024, 768)


class Failure(Exception):
    pass


def without_display():
    """This process's environment less everything that tells a program where to show its window."""
    return {k: v for k, v in os.environ.items() if not k.startswith(("SDL_", "WAYLAND_", "DISPLAY", "XAUTHORITY"))}


def kill_group(process):
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


class Desktop:
    """Xvfb with a window manager, on a display number the server chose."""

    def __init__(self, folder, screen=SCREEN):
        self.folder = folder
        self.screen = screen
        self.server = None
        self.manager = None
        self.display = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise Failure("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Failure("Xvfb ended before telling its display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        ready = os.path.join(self.folder, "window-manager-ready")
        if os.path.exists(ready):  # left by an earlier desktop in this folder
            os.remove(ready)
        self.manager = subprocess.Popen(["openbox", "--startup", f"touch {ready}"], env=self.env(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        until(lambda: os.path.exists(ready), 10, "openbox to start")
        return self

    def __exit__(self, *exc):
        kill_group(self.manager)
        kill_group(self.server)

    def env(self, **extra):
        env = without_display()
        env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True, timeout=10)
        if result.returncode != 0:
            if check:
                raise Failure(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
            return None
        return result.stdout

    def key(self, name):
        self.xdotool("key", name, check=False)

    def window_geometry(self):
        found = self.xdotool("search", "--onlyvisible", "--name", TITLE, check=False)
        if not found:
            return None
        window = found.split()[0]
        shell = self.xdotool("getwindowgeometry", "--shell", window, check=False)
        if not shell:
            return None
        values = dict(line.split("=", 1) for line in shell.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])


def until(condition, seconds, what, fail=True):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    if fail:
        raise Failure(f"timed out waiting for {what}")
    return False


class Run:
    """One start of the program in `folder`, with its standard error collected.
    `program` is its path, or a command line that starts it (as under Wine); `preexec_fn`
    runs in the child before the program; `stdin` is its standard input (none by default,
    or a terminal's file descriptor)."""

    def __init__(self, program, folder, env, preexec_fn=None, stdin=subprocess.DEVNULL):
        self.errors = open(os.path.join(folder, "stderr.txt"), "w+")
        command = list(program) if isinstance(program, (list, tuple)) else [program]
        self.process = subprocess.Popen(command, cwd=folder, env=env, stdin=stdin,
                                        stdout=subprocess.DEVNULL, stderr=self.errors, start_new_session=True,
                                        preexec_fn=preexec_fn)

    def stderr(self):
        self.errors.flush()
        with open(self.errors.name) as text:
            return text.read()

    def running(self):
        return self.process.poll() is None

    def finish(self, seconds):
        """Waits for the exit; kills the run (and any box it left) if it takes longer."""
        try:
            code = self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            kill_group(self.process)
            raise Failure(f"the program did not end within {seconds} s\n--- stderr:\n{self.stderr()}")
        kill_group(self.process)  # a forked message box may outlive its parent
        return code

    def stop(self):
        kill_group(self.process)


def program_of_its_own(program, folder):
    """A copy of the program in folder/bin. Without a module named it looks for zelkar.xm
    in the working folder, then beside itself and in ../share/zelkar: for the copy, only
    the module a case puts into the working folder is there to find."""
    own = os.path.join(folder, "bin", "zelkar")
    os.makedirs(os.path.dirname(own))
    shutil.copy2(program, own)
    return own


def start_show(program, folder, desktop, stdin=subprocess.DEVNULL, **env):
    """Starts the program and answers the start prompt with Return until the show is on screen."""
    run = Run(program, folder, desktop.env(ZELKAR_TRACE="1", **env), stdin=stdin)
    # The prompt has no window name to wait for; Return is repeated until the picture is up.
    deadline = time.monotonic() + START_SECONDS
    while time.monotonic() < deadline and run.running() and "renderer " not in run.stderr():
        desktop.key("Return")
        time.sleep(0.4)
    if "renderer " not in run.stderr():
        run.stop()
        raise Failure(f"the show did not start\n--- stderr:\n{run.stderr()}")
    return run


def expect(condition, message, run=None):
    if not condition:
        if run is not None:
            message += f"\n--- stderr:\n{run.stderr()}"
        raise Failure(message)


# --- The cases --------------------------------------------------------------

def case_runs_to_the_end(program, fixture, folder, audio=None):
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    env = {"SDL_AUDIODRIVER": audio} if audio else {}
    with Desktop(folder) as desktop:
        run = start_show(program, folder, desktop, **env)
        expect(until(lambda: desktop.window_geometry() == SCREEN or not run.running(), 5, "", fail=False)
               and desktop.window_geometry() == SCREEN,
               f"no full-screen window: {desktop.window_geometry()}", run)
        code = run.finish(30)
        expect(code == 0, f"exit status {code} after the song's end", run)
        if audio:
            expect(f"audio device opened: {audio}" in run.stderr(), "the audio device was not used", run)
        else:
            expect("sound output" in run.stderr(), "no sound output was chosen", run)


def case_runs_to_the_end_on_a_device(program, fixture, folder):
    # SDL's dummy driver is a device that pulls audio in real time: the clock follows it.
    case_runs_to_the_end(program, fixture, folder, audio="dummy")


def case_declined(program, fixture, folder):
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    with Desktop(folder) as desktop:
        run = Run(program, folder, desktop.env(ZELKAR_TRACE="1"))
        deadline = time.monotonic() + START_SECONDS
        while run.running() and time.monotonic() < deadline:
            desktop.key("Escape")
            time.sleep(0.4)
        code = run.finish(5)
        expect(code == 0, f"exit status {code} after declining", run)
        expect("sound output" not in run.stderr() and "audio" not in run.stderr(),
               "declining still started the sound", run)
        expect("renderer" not in run.stderr(), "declining still opened the display", run)


def ends_on_key(program, fixture, folder, key):
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    with Desktop(folder) as desktop:
        run = start_show(program, folder, desktop)
        time.sleep(0.5)
        expect(run.running(), "the show ended before the key", run)
        pressed = time.monotonic()
        desktop.key(key)
        code = run.finish(10)
        took = time.monotonic() - pressed
        expect(code == 0, f"exit status {code} after {key}", run)
        expect(took < 2.0, f"{key} took {took:.1f} s to end the show", run)


def case_escape_ends_the_show(program, fixture, folder):
    ends_on_key(program, fixture, folder, "Escape")


def case_f12_ends_the_show(program, fixture, folder):
    ends_on_key(program, fixture, folder, "F12")


def case_sigterm_ends_the_show(program, fixture, folder):
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    with Desktop(folder) as desktop:
        run = start_show(program, folder, desktop)
        time.sleep(0.5)
        expect(run.running(), "the show ended before the signal", run)
        run.process.send_signal(signal.SIGTERM)
        code = run.finish(5)
        expect(code == 0, f"exit status {code} after SIGTERM", run)
        expect("pictures shown" in run.stderr(), "the display was not released the orderly way", run)


def case_minimised_and_back(program, fixture, folder):
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    with Desktop(folder) as desktop:
        run = start_show(program, folder, desktop)
        window = desktop.xdotool("search", "--onlyvisible", "--name", TITLE).split()[0]
        time.sleep(0.3)
        desktop.xdotool("windowminimize", "--sync", window)
        time.sleep(1.0)
        expect(run.running(), "the show ended while minimised", run)
        desktop.xdotool("windowactivate", "--sync", window)
        code = run.finish(30)
        expect(code == 0, f"exit status {code} after coming back", run)
        text = run.stderr()
        expect("window inactive" in text and "window active" in text[text.index("window inactive"):],
               "the show did not pause and resume", run)
        expect("display restored" in text, "the lost picture was not restored", run)


def refuses_module(desktop, program, folder, may_load=False):
    """Runs the program on the folder's zelkar.xm; returns True if it refused the module."""
    run = Run(program, folder, desktop.env(ZELKAR_TRACE="1"))
    deadline = time.monotonic() + START_SECONDS
    refused = False
    # Return answers the start prompt and then the error box.
    while run.running() and time.monotonic() < deadline:
        text = run.stderr()
        if "loading module error!" in text:
            refused = True
        elif "renderer " in text:
            break
        desktop.key("Return")
        time.sleep(0.4)
    if not refused and run.running() and "renderer " in run.stderr():
        expect(may_load, "a bad module was played", run)
        desktop.key("Escape")
        code = run.finish(10)
        expect(code == 0, f"exit status {code} after playing a damaged module", run)
        return False
    code = run.finish(5)
    expect("loading module error!" in run.stderr(), "no \"loading module error!\"", run)
    expect(code == 1, f"exit status {code} after a module error", run)
    return True


def case_missing_module(program, fixture, folder):
    with Desktop(folder) as desktop:
        refuses_module(desktop, program, folder)


def case_bad_modules(program, fixture, folder):
    with open(fixture, "rb") as f:
        good = f.read()
    rng = random.Random(1234)
    cases = {
        "empty": b"",
        "random bytes": bytes(rng.randrange(256) for _ in range(4096)),
        "signature only": b"Extended Module: ",
        "header cut short": good[:70],
        "a directory": None,
    }
    with Desktop(folder) as desktop:
        for name, content in cases.items():
            target = os.path.join(folder, "zelkar.xm")
            if os.path.isdir(target):
                os.rmdir(target)
            elif os.path.exists(target):
                os.remove(target)
            if content is None:
                os.mkdir(target)
            else:
                with open(target, "wb") as f:
                    f.write(content)
            try:
                refuses_module(desktop, program, folder)
            except Failure as failure:
                raise Failure(f"{name}: {failure}")
        # Cut inside the patterns: libopenmpt may recover the rest, or refuse; never a crash.
        os.rmdir(os.path.join(folder, "zelkar.xm"))
        with open(os.path.join(folder, "zelkar.xm"), "wb") as f:
            f.write(good[: len(good) // 2])
        try:
            refuses_module(desktop, program, folder, may_load=True)
        except Failure as failure:
            raise Failure(f"truncated: {failure}")


def case_no_display(program, fixture, folder):
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    env = without_display()
    env["XDG_RUNTIME_DIR"] = folder  # no Wayland socket there either
    run = Run(program, folder, env)
    code = run.finish(20)
    expect(code == 1, f"exit status {code} without a display", run)
    expect("nejde nastavit okno" in run.stderr(), "no message on standard error", run)


def scene_signatures():
    """For each scene, the colours of its palette that no other scene's palette has."""
    lines = subprocess.run([os.environ["ZELKAR_PRINT_PALETTES"]], capture_output=True, text=True,
                           check=True).stdout.split("\n")
    palettes = {}
    for line in filter(None, lines):
        letter, *entries = line.split()
        palettes[letter] = {tuple(int(c) for c in entry.split(",")) for entry in entries}
    return {letter: colours - set().union(*(other for name, other in palettes.items() if name != letter))
            for letter, colours in palettes.items()}


class Grab:
    """One xwd screenshot of the root window, 32 bits a pixel."""

    def __init__(self, desktop):
        xwd = subprocess.run(["xwd", "-root", "-silent"], env=desktop.env(), capture_output=True, timeout=10).stdout
        self.width = self.height = 0
        if len(xwd) < 100:
            return
        (header_size, _, _, _, self.width, self.height, _, byte_order, _, _, _, bits_per_pixel, self.pitch, _,
         red_mask, green_mask, blue_mask, _, _, colour_count) = struct.unpack(">20I", xwd[:80])
        if bits_per_pixel != 32:
            raise Failure(f"screenshot with {bits_per_pixel} bits a pixel")
        self.data = xwd[header_size + 12 * colour_count:]
        self.order = "little" if byte_order == 0 else "big"
        self.masks = (red_mask, green_mask, blue_mask)

    def row(self, y):
        return self.data[y * self.pitch: y * self.pitch + 4 * self.width]

    def at(self, x, y):
        """The pixel's (red, green, blue)."""
        value = int.from_bytes(self.data[y * self.pitch + 4 * x: y * self.pitch + 4 * x + 4], self.order)
        return tuple((value & mask) >> ((mask & -mask).bit_length() - 1) for mask in self.masks)

    def encode(self, colour):
        """The 4 bytes of a pixel of this colour."""
        value = sum(c << ((mask & -mask).bit_length() - 1) for c, mask in zip(colour, self.masks))
        return value.to_bytes(4, self.order)


def screenshot(desktop):
    """The root window as rows of (red, green, blue), sampled every eighth pixel each way."""
    grab = Grab(desktop)
    return [[grab.at(x, y) for x in range(0, grab.width, 8)] for y in range(0, grab.height, 8)]


def scene_on_screen(rows, signatures):
    """The scene whose own colours cover at least 2 % of the screen most, or None."""
    pixels = [colour for row in rows for colour in row]
    counts = {letter: sum(colour in own for colour in pixels) for letter, own in signatures.items()}
    letter = max(counts, key=counts.get)
    return letter if pixels and counts[letter] >= 0.02 * len(pixels) else None


def scenes_seen(run, desktop, signatures):
    """The scenes on screen while the run lasts, in the order they came, each change once."""
    seen = []
    while run.running():
        scene = scene_on_screen(screenshot(desktop), signatures)
        if scene and (not seen or seen[-1] != scene):
            seen.append(scene)
    return seen


def case_shows_every_scene(program, fixture, folder):
    # The fixture crosses every order threshold within a few seconds; screenshots
    # taken all along must show scenes A, B, C and D in turn, each in its own colours.
    signatures = scene_signatures()
    shutil.copy(fixture, os.path.join(folder, "zelkar.xm"))
    with Desktop(folder) as desktop:
        run = start_show(program, folder, desktop)
        seen = scenes_seen(run, desktop, signatures)
        code = run.finish(5)
        expect(code == 0, f"exit status {code} after the song's end", run)
        expect(seen == ["A", "B", "C", "D"], f"scenes seen on screen, in order: {seen}", run)


# Screen sizes of the presenters' comparison: doubled, 4 times, and 4.5 times
# with bars left and right.
PATTERN_SCREENS = [(640, 480), (1280, 960), (1920, 1080)]


def pattern_shown(desktop, folder, presenter):
    """A screenshot of show_pattern's picture, full screen through the presenter asked for."""
    env = desktop.env(ZELKAR_PRESENTER=presenter, ZELKAR_TRACE="1")
    with open(os.path.join(folder, "pattern-stderr.txt"), "w+") as errors:
        process = subprocess.Popen([os.environ["ZELKAR_SHOW_PATTERN"], "3000"], env=env, stdout=subprocess.PIPE,
                                   stderr=errors, text=True, start_new_session=True)
        try:
            line = process.stdout.readline()
            time.sleep(0.5)
            grab = Grab(desktop) if line == "shown\n" else None
            process.wait(timeout=20)
        finally:
            kill_group(process)
        errors.seek(0)
        trace = errors.read()
    expect(grab is not None and process.returncode == 0, f"{presenter}: the pattern was not shown\n{trace}")
    expect(f"presenter {presenter}:" in trace, f"the {presenter} presenter was not used\n{trace}")
    return grab


def pattern_colour(column, row):
    return ((column & 15) * 16 + 8, (row & 15) * 16 + 8, 0x55)


def case_presenters_agree(program, fixture, folder):
    # The CPU presenter shows, at each screen size, exactly the source pixel
    # under each shown pixel's centre, 4:3, black around it. The GPU presenter
    # (OpenGL's nearest sampling) may take the neighbouring column or row where
    # a centre falls on the edge between two: those are listed.
    for width, height in PATTERN_SCREENS:
        with Desktop(folder, (width, height)) as desktop:
            cpu = pattern_shown(desktop, folder, "cpu")
            gpu = pattern_shown(desktop, folder, "gpu")
        expect((cpu.width, cpu.height) == (width, height), f"screenshot of {cpu.width} x {cpu.height}")
        shown_width = min(width, height * 4 // 3)
        shown_height = min(height, width * 3 // 4)
        left, top = (width - shown_width) // 2, (height - shown_height) // 2
        black = cpu.encode((0, 0, 0))
        columns = [(2 * x + 1) * 320 // (2 * shown_width) for x in range(shown_width)]
        line_of = {}
        for y in range(height):
            if top <= y < top + shown_height:
                source_row = (2 * (y - top) + 1) * 200 // (2 * shown_height)
                if source_row not in line_of:
                    line_of[source_row] = black * left + b"".join(
                        cpu.encode(pattern_colour(c, source_row)) for c in columns) + black * (width - left - shown_width)
                want = line_of[source_row]
            else:
                want = black * width
            if cpu.row(y) != want:
                x = next(x for x in range(width) if cpu.row(y)[4 * x: 4 * x + 4] != want[4 * x: 4 * x + 4])
                raise Failure(f"{width} x {height}: the CPU presenter's pixel ({x}, {y}) is {cpu.at(x, y)}")

        off_columns, off_rows = {}, {}
        for y in range(height):
            if gpu.row(y) == cpu.row(y):
                continue
            for x in range(width):
                if gpu.row(y)[4 * x: 4 * x + 4] == cpu.row(y)[4 * x: 4 * x + 4]:
                    continue
                (g_red, g_green, _), (c_red, c_green, _) = gpu.at(x, y), cpu.at(x, y)
                expect(left <= x < left + shown_width and top <= y < top + shown_height,
                       f"{width} x {height}: the GPU presenter's border pixel ({x}, {y}) is {gpu.at(x, y)}")
                by_column = ((g_red - c_red) // 16 + 8) % 16 - 8
                by_row = ((g_green - c_green) // 16 + 8) % 16 - 8
                expect(abs(by_column) <= 1 and abs(by_row) <= 1,
                       f"{width} x {height}: at ({x}, {y}) the GPU presenter shows {gpu.at(x, y)}, "
                       f"the CPU one {cpu.at(x, y)}")
                if by_column:
                    off_columns[x - left] = by_column
                if by_row:
                    off_rows[y - top] = by_row
        # Shown columns and rows whose centre falls exactly on the edge between two source pixels.
        column_ties = {x for x in range(shown_width) if (2 * x + 1) * 320 % (2 * shown_width) == 0}
        row_ties = {y for y in range(shown_height) if (2 * y + 1) * 200 % (2 * shown_height) == 0}
        print(f"{width} x {height}: picture {shown_width} x {shown_height}; the GPU presenter takes the "
              f"neighbouring source column at {len(off_columns)} shown columns "
              f"({len(off_columns.keys() & column_ties)} of them among the {len(column_ties)} whose centre is on an "
              f"edge; by {sorted(set(off_columns.values()))}; first {sorted(off_columns)[:8]}), the neighbouring "
              f"source row at {len(off_rows)} shown rows ({len(off_rows.keys() & row_ties)} of them among the "
              f"{len(row_ties)} on an edge)")


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


TOOLS = ["Xvfb", "openbox", "xdotool", "xwd"]
SKIPPED = 77


def run_case(case, body, prefix="zelkar-e2e-", cleanup=None):
    """Runs `body(folder)` in a fresh temporary folder and returns the exit status: 0 when it
    passes, 1 on a Failure, SKIPPED when a tool is missing (1 then if CI is set). `cleanup()`
    runs after the case, before its folder is removed."""
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        if os.environ.get("CI"):
            print(f"FAIL {case}: {', '.join(missing)} missing, and CI is set", file=sys.stderr)
            return 1
        print(f"SKIP {case}: {', '.join(missing)} missing", file=sys.stderr)
        return SKIPPED
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        body(folder)
    except Failure as failure:
        print(f"FAIL {case}: {failure}", file=sys.stderr)
        return 1
    finally:
        if cleanup is not None:
            cleanup()
        if os.environ.get("ZELKAR_KEEP_E2E"):
            print(f"{case}: its files are kept in {folder}", file=sys.stderr)
        else:
            shutil.rmtree(folder, ignore_errors=True)
    print(f"ok {case}")
    return 0


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        print(f"usage: {sys.argv[0]} ZELKAR FIXTURE CASE  (cases: {', '.join(CASES)})", file=sys.stderr)
        return 2
    fixture, case = os.path.abspath(sys.argv[2]), sys.argv[3]
    return run_case(case, lambda folder: CASES[case](program_of_its_own(sys.argv[1], folder), fixture, folder))


if __name__ == "__main__":
    sys.exit(main())
