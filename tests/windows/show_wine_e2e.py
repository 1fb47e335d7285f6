#!/usr/bin/env python3
"""End-to-end runs of the Windows package under Wine on a private X server.

Usage: show_wine_e2e.py WINE-RUN PACKAGE-ZIP FIXTURE CASE

Each case unpacks zelkar-windows-x64.zip into a fresh folder, as a user
would, and starts its zelkar.exe through WINE-RUN (scripts/wine-run) on Xvfb
with openbox, answered with xdotool. Where Windows behaves as Linux does the
cases of tests/e2e/show_e2e.py run as they are; the rest are Windows' own:
the show finds its module beside the program, closing the window and Ctrl+C
(the console control handler) end it the orderly way. Wine has no sound
device here, so the show takes its silent path, except in the cases of its
sound: there it plays through Wine's PulseAudio driver into a PulseAudio
server of the test's own (tests/e2e/sync_harness.py), which it falls back
from, and against which its sync is measured as on Linux.

A Wine folder's programs share one server and one desktop, which lives on the
X display its first program opened. The cases therefore use a Wine folder of
their own (ZELKAR_WINEPREFIX; the build gives each build folder its own, by
default it is "wine-desktop" in the project's cache), run one at a time, and
each ends its Wine server when it is done.

Without Xvfb, openbox, xdotool or xwd a case cannot run: it exits with 77
(skipped), or with 1 (failed) when the environment variable CI is set.
"""

import glob
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import show_e2e as e2e  # noqa: E402
import sync_e2e  # noqa: E402
import sync_harness  # noqa: E402
from show_e2e import Desktop, expect, start_show, until  # noqa: E402

# Wine first starts its own services and desktop, which on a busy machine
# takes longer than a program's start on Linux.
e2e.START_SECONDS = 60

PACKAGE_FILES = {"zelkar/zelkar.exe", "zelkar/zelkar-capture.exe", "zelkar/zelkar.xm", "zelkar/readme.txt",
                 "zelkar/LICENSE.txt", "zelkar/licences.txt"}
# What Windows itself provides; anything else would have to ship beside the programs.
SYSTEM_DLLS = {"advapi32.dll", "cfgmgr32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll",
               "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "setupapi.dll", "shell32.dll", "user32.dll",
               "version.dll", "winmm.dll"}
GUI_SUBSYSTEM = 2
CONSOLE_SUBSYSTEM = 3


class Show:
    """The package unpacked into `folder`/zelkar, and how to start its zelkar.exe under Wine."""

    def __init__(self, wine_run, package, folder):
        with zipfile.ZipFile(package) as archive:
            archive.extractall(folder)
        self.folder = os.path.join(folder, "zelkar")
        self.command = [wine_run, os.path.join(self.folder, "zelkar.exe")]

    def module(self):
        return os.path.join(self.folder, "zelkar.xm")

    def use_module(self, fixture):
        shutil.copy(fixture, self.module())


def pe_subsystem(path):
    with open(path, "rb") as program:
        data = program.read(4096)
    header = int.from_bytes(data[0x3C:0x40], "little")
    expect(data[:2] == b"MZ" and data[header:header + 4] == b"PE\0\0", f"{path} is not a Windows program")
    return int.from_bytes(data[header + 24 + 68:header + 24 + 70], "little")


def imported_dlls(path):
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    expect(objdump is not None, "x86_64-w64-mingw32-objdump is missing (binutils-mingw-w64-x86-64)")
    listing = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", listing)}


# --- The cases --------------------------------------------------------------

def case_package_holds_the_show(wine_run, package, fixture, folder):
    with zipfile.ZipFile(package) as archive:
        names = {name for name in archive.namelist() if not name.endswith("/")}
        expect(names == PACKAGE_FILES, f"the package holds {sorted(names)}")
        readme = archive.read("zelkar/readme.txt")
        module = archive.read("zelkar/zelkar.xm")
    expect(b"\r\n" in readme and b"\n" not in readme.replace(b"\r\n", b""), "readme.txt has not Windows line ends")
    for topic in (b"Escape", b"F12", b"zelkar.xm", b"zelkar-capture.exe", b"Credits"):
        expect(topic in readme, f"readme.txt does not mention {topic.decode()}")
    expect(module.startswith(b"Extended Module: "), "zelkar.xm is not an XM module")
    show = Show(wine_run, package, folder)
    for name, subsystem in (("zelkar.exe", GUI_SUBSYSTEM), ("zelkar-capture.exe", CONSOLE_SUBSYSTEM)):
        path = os.path.join(show.folder, name)
        expect(pe_subsystem(path) == subsystem, f"{name}: subsystem {pe_subsystem(path)}, not {subsystem}")
        foreign = imported_dlls(path) - SYSTEM_DLLS
        expect(not foreign, f"{name} needs DLLs that are not part of Windows: {sorted(foreign)}")


def case_runs_to_the_end(wine_run, package, fixture, folder):
    show = Show(wine_run, package, folder)
    e2e.case_runs_to_the_end(show.command, fixture, show.folder)


def case_declined(wine_run, package, fixture, folder):
    show = Show(wine_run, package, folder)
    e2e.case_declined(show.command, fixture, show.folder)


def case_shows_every_scene(wine_run, package, fixture, folder):
    # As on Linux. Wine's Direct3D over the software OpenGL of Xvfb could take a
    # second over its first pictures, longer than the fixture's scene A lasts:
    # where the host has no graphics device the show sees that through Wine and
    # writes its pictures on the CPU instead, from the first one on.
    show = Show(wine_run, package, folder)
    show.use_module(fixture)
    signatures = e2e.scene_signatures()
    with Desktop(folder) as desktop:
        run = start_show(show.command, show.folder, desktop)
        seen = e2e.scenes_seen(run, desktop, signatures)
        code = run.finish(5)
        expect(code == 0, f"exit status {code} after the song's end", run)
        if not glob.glob("/dev/dri/renderD*") and not os.path.exists("/dev/nvidiactl"):
            expect("presenter cpu" in run.stderr(), "without a graphics device the CPU presenter was not chosen", run)
        expect(seen == ["A", "B", "C", "D"], f"scenes seen on screen, in order: {seen}", run)


def case_missing_module(wine_run, package, fixture, folder):
    # Started from a folder that has a module: the show still looks beside itself.
    show = Show(wine_run, package, folder)
    os.remove(show.module())
    elsewhere = os.path.join(folder, "elsewhere")
    os.mkdir(elsewhere)
    shutil.copy(fixture, os.path.join(elsewhere, "zelkar.xm"))
    with Desktop(folder) as desktop:
        e2e.refuses_module(desktop, show.command, elsewhere)


def case_plays_the_module_it_is_given(wine_run, package, fixture, folder):
    # As when a module file is dropped on zelkar.exe: its full Windows path is the one argument.
    show = Show(wine_run, package, folder)
    os.remove(show.module())
    songs = os.path.join(folder, "my songs")
    os.mkdir(songs)
    shutil.copy(fixture, os.path.join(songs, "my song.xm"))
    windows_path = "Z:" + os.path.join(songs, "my song.xm").replace("/", "\\")
    with Desktop(folder) as desktop:
        run = start_show(show.command + [windows_path], folder, desktop)
        code = run.finish(30)
        expect(code == 0, f"exit status {code} after the song's end", run)
        expect("module loaded: " in run.stderr() and "my song.xm" in run.stderr(), "the module given was not played",
               run)


def case_a_stop_closes_the_box(wine_run, package, fixture, folder):
    # The platform's box guard on Windows: a stop request from another thread
    # closes the box being shown, answered as Escape (see box_close_test.cpp).
    with Desktop(folder) as desktop:
        run = e2e.Run([wine_run, os.environ["ZELKAR_BOX_TEST"]], folder, desktop.env())
        code = run.finish(30)
        expect(code == 0, f"exit status {code}: the box was not closed as Escape would", run)


def ends_the_orderly_way(wine_run, package, fixture, folder, what, end, seconds, terminal=False):
    """Starts the show from another folder (as a shortcut may), waits for its pictures on screen,
    ends it with `end`: it must end within `seconds` with status 0, after releasing the display,
    well before its song would have ended it. (As on Linux: 2 s for a key, 5 s for a request
    from outside.) With `terminal` the show is started from a terminal, as from a shell."""
    show = Show(wine_run, package, folder)
    show.use_module(fixture)
    signatures = e2e.scene_signatures()
    elsewhere = os.path.join(folder, "elsewhere")
    os.mkdir(elsewhere)
    controller, terminal_end = pty.openpty() if terminal else (None, None)
    try:
        with Desktop(folder) as desktop:
            run = start_show(show.command, elsewhere, desktop,
                             stdin=terminal_end if terminal else subprocess.DEVNULL)
            # Wine can take a moment over its first pictures (its Direct3D, where the host has a graphics device).
            on_screen = until(lambda: not run.running() or e2e.scene_on_screen(e2e.screenshot(desktop), signatures),
                              20, "", fail=False)
            expect(on_screen and run.running(), f"no picture of the show on screen before {what}", run)
            pressed = time.monotonic()
            end(desktop, run)
            code = run.finish(10)
            took = time.monotonic() - pressed
    finally:
        for descriptor in (controller, terminal_end):
            if descriptor is not None:
                os.close(descriptor)
    expect(code == 0, f"exit status {code} after {what}", run)
    expect(took < seconds, f"{what} took {took:.1f} s to end the show", run)
    shown = re.search(r"pictures shown in ([0-9.]+) s", run.stderr())
    expect(shown is not None, "the display was not released the orderly way", run)
    # The show's own end comes with its song's: a show that ran that long was not ended by `what`.
    song = re.search(r"rows in ([0-9.]+) s", run.stderr())
    expect(song is not None and float(shown.group(1)) < float(song.group(1)) - 1.0,
           f"the show ran on to its song's end: {what} did not end it", run)


def case_escape_ends_the_show(wine_run, package, fixture, folder):
    ends_the_orderly_way(wine_run, package, fixture, folder, "Escape",
                         lambda desktop, run: desktop.key("Escape"), 2.0)


def case_f12_ends_the_show(wine_run, package, fixture, folder):
    ends_the_orderly_way(wine_run, package, fixture, folder, "F12",
                         lambda desktop, run: desktop.key("F12"), 2.0)


def case_closing_the_window_ends_the_show(wine_run, package, fixture, folder):
    # Alt+F4 is openbox's close: the window gets WM_CLOSE as from its close button.
    ends_the_orderly_way(wine_run, package, fixture, folder, "closing the window",
                         lambda desktop, run: desktop.key("alt+F4"), 5.0)


def case_ctrl_c_ends_the_show(wine_run, package, fixture, folder):
    # Ctrl+C needs a console to be pressed in: a program without one (started with no terminal)
    # never gets the event. Started from a terminal, Wine hands the SIGINT its Ctrl+C sends to
    # the console control handler as Ctrl+C.
    ends_the_orderly_way(wine_run, package, fixture, folder, "Ctrl+C",
                         lambda desktop, run: run.process.send_signal(signal.SIGINT), 5.0, terminal=True)


# --- Sound ------------------------------------------------------------------

class WineSound(sync_harness.SoundServer):
    """The PulseAudio server of the sync tests, reached the Windows way: the show asks SDL
    for its preferred output (WASAPI), which Wine's PulseAudio driver plays into the
    server PULSE_SERVER names."""

    driver = "wasapi"

    @staticmethod
    def show_clock_ahead():
        # Wine's performance counter, which the show's clock reads, is the raw monotonic
        # clock, which the system's time keeping does not slew.
        return time.clock_gettime(time.CLOCK_MONOTONIC_RAW) - time.monotonic()

    def show_env(self):
        return {name: value for name, value in super().show_env().items() if name != "SDL_AUDIODRIVER"}


def case_sound_falls_back(wine_run, package, fixture, folder):
    # The preferred output (SDL's choice), else the plain one (Windows' multimedia wave
    # output), else silence. SDL_AUDIODRIVER naming no driver takes the preferred one
    # away; Wine's sound drivers switched off leave the plain one without a device.
    show = Show(wine_run, package, folder)
    show.use_module(fixture)
    no_drivers = os.environ.get("WINEDLLOVERRIDES", "mscoree,mshtml=") + ";winepulse.drv,winealsa.drv,wineoss.drv="
    cases = [
        ("the preferred output missing", {"SDL_AUDIODRIVER": "nonesuch"},
         ["sound output default: ", "sound output winmm: driver winmm", "audio device opened: winmm"], True),
        ("no sound output of Wine's", {"SDL_AUDIODRIVER": "nonesuch", "WINEDLLOVERRIDES": no_drivers},
         ["sound output winmm: driver winmm, 0 devices", "sound output: silent"], False),
    ]
    for n, (what, env, traced, heard) in enumerate(cases):
        run_folder = os.path.join(folder, f"run{n}")
        os.makedirs(run_folder)
        with WineSound(run_folder) as server, Desktop(run_folder) as desktop:
            recording = sync_harness.Recording(server)
            try:
                run = start_show(show.command + ["--window"], show.folder, desktop,
                                 **(server.show_env() | env))
                code = run.finish(60)
            finally:
                recording.stop()
                subprocess.run([wine_run, "--stop"], timeout=60)
            expect(code == 0, f"{what}: exit status {code}", run)
            for line in traced:
                expect(line in run.stderr(), f"{what}: the trace does not say '{line}'", run)
            sounded = sync_harness.first_sound(bytes(recording.data)) is not None
            expect(sounded == heard, f"{what}: the song was {'not ' if heard else ''}heard", run)


def sync_runs(wine_run, package, fixture, folder, server_in, args=(), enough=lambda results: len(results) >= 3,
              most=5, first=0):
    """Runs of the fixture in the package's zelkar.exe with `args`, through WASAPI into the sound
    server `server_in(run_folder)` makes, until `enough(results)` or `most` runs; returns the
    measured runs' offsets. A run whose recording does not begin with the song's start (Wine's
    sound driver into a sink that has just woken, on a busy machine, leaves the first frames out
    now and then) measures nothing: it is not counted. Hearing the song from its first frame is
    the Linux case's to hold."""
    reference, watcher = os.environ["ZELKAR_SONG_REFERENCE"], os.environ["ZELKAR_WATCH_SCREEN"]

    def command_in(run_folder):
        # Started without a console, as from Explorer, the show works in its own folder.
        show = Show(wine_run, package, run_folder)
        show.use_module(fixture)
        return show.command
    results, run = [], first
    while not (results and enough(results)) and run < first + most:
        try:
            results += sync_e2e.measure_runs(command_in, fixture, reference, watcher, folder, server_in, 1, args,
                                             first=run, stop=lambda: subprocess.run([wine_run, "--stop"], timeout=60))
        except sync_harness.Unaligned as failure:
            print(f"run {run}: not measured: {failure}", flush=True)
        run += 1
    expect(results, "no run's recording could be lined up with the song")
    return results


def case_switches_follow_the_sound(wine_run, package, fixture, folder):
    # As on Linux (tests/e2e/sync_e2e.py), the fixture through WASAPI into the test's
    # PulseAudio server; the best of three measured runs is held to the Linux bounds, its
    # black picture seen before each new scene.
    results = sync_runs(wine_run, package, fixture, folder, WineSound)
    sync_harness.best_run(results, sync_e2e.EARLY_MS, sync_e2e.LATE_MS, black=True)


def case_switches_follow_the_sound_late_ears(wine_run, package, fixture, folder):
    # As Linux's late_ears setup: a loopback passes the show's sink on to the recorded one
    # LOOPBACK_MS later, unknown to the system. Without --audio-delay each new scene comes about
    # that much before its sound; with --audio-delay LOOPBACK_MS a run follows until one is
    # within the Linux bounds with its black pictures seen, three at most.
    delay = sync_e2e.LOOPBACK_MS
    low, high = -delay - sync_e2e.EARLY_MS, -delay + sync_e2e.LATE_MS

    def shows_the_delay(results):
        return all(measured is not None and low <= measured[0] <= high for measured in results[-1].values())
    server_in = lambda run_folder: WineSound(run_folder, delay)  # noqa: E731
    unaware = sync_runs(wine_run, package, fixture, folder, server_in, enough=shows_the_delay, most=3)
    expect(shows_the_delay(unaware),
           f"without --audio-delay in no run was each new scene seen {low:+}..{high:+} ms from its first sound")

    def within(results):
        return all(measured is not None and -sync_e2e.EARLY_MS <= measured[0] <= sync_e2e.LATE_MS and
                   measured[1] is not None for measured in results[-1].values())
    aware = sync_runs(wine_run, package, fixture, folder, server_in, ["--audio-delay", str(delay)], enough=within,
                      most=3, first=10)
    sync_harness.best_run(aware, sync_e2e.EARLY_MS, sync_e2e.LATE_MS, black=True)


SOUND_CASES = {"sound_falls_back", "switches_follow_the_sound", "switches_follow_the_sound_late_ears"}

CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        print(f"usage: {sys.argv[0]} WINE-RUN PACKAGE-ZIP FIXTURE CASE  (cases: {', '.join(CASES)})",
              file=sys.stderr)
        return 2
    case = sys.argv[4]
    wine_run, package, fixture = (os.path.abspath(arg) for arg in sys.argv[1:4])
    if "ZELKAR_WINEPREFIX" not in os.environ:
        cache = os.environ.get("ZELKAR_CACHE") or os.path.join(
            os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "zelkar")
        os.environ["ZELKAR_WINEPREFIX"] = os.path.join(cache, "wine-desktop")
    if case in SOUND_CASES:
        missing = [tool for tool in sync_harness.TOOLS if shutil.which(tool) is None]
        if case.startswith("switches_follow_the_sound") and not os.environ.get("ZELKAR_WATCH_SCREEN"):
            missing.append("watch_screen (Xlib's headers, libx11-dev)")
        if missing:
            print(f"SKIP {case}: {', '.join(missing)} missing", file=sys.stderr)
            return 1 if os.environ.get("CI") else e2e.SKIPPED
    return e2e.run_case(case, lambda folder: CASES[case](wine_run, package, fixture, folder),
                        prefix="zelkar-wine-e2e-",
                        cleanup=lambda: subprocess.run([wine_run, "--stop"], timeout=60))


if __name__ == "__main__":
    sys.exit(main())
