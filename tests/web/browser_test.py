#!/usr/bin/env python3
"""The web build in headless Chromium, driven through its DevTools protocol.

Usage: browser_test.py WEB_DIR CAPTURE SOUNDTRACK FIXTURE OUT_DIR [CASE...]

WEB_DIR is build/web (index.html, page.js, zelkar.js, zelkar.wasm, zelkar.xm);
CAPTURE the desktop's zelkar-capture; SOUNDTRACK and FIXTURE the two modules.
Each case loads the page in a fresh browser profile, clicks and types like a
visitor, and reads what is on the screen through the page's test hook
(window.zelkar). Pictures are compared index for index, and colour for
colour, with the desktop capture of the same module at the same scene and
frame. Screenshots and a summary go to OUT_DIR.

One case, switches_seen_and_heard, measures the page from outside as the
desktop's sync test measures the program (tests/e2e/sync_harness.py):
Chromium in a window on a private Xvfb display plays into a PulseAudio null
sink of the test's own, whose monitor is recorded while the screen is polled.
Headless Chromium has no sound output to record. It needs the tools of that
harness, named by the environment: ZELKAR_SONG_REFERENCE, ZELKAR_WATCH_SCREEN
and ZELKAR_PRINT_PALETTES (scripts/test-web builds them); where they or its
programs are missing it fails, saying what is missing.

Needs Debian's chromium and python3-websocket. Prints one line per case and
"web: N passed, N failed" at the end; exits non-zero if any case failed.
"""

import base64
import csv
import functools
import http.server
import json
import os
import shutil
import signal
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request
import zlib

import websocket

# The desktop's end-to-end helpers: its X server and the sync harness.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import show_e2e  # noqa: E402
import sync_harness  # noqa: E402
from show_e2e import Failure  # noqa: E402

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
WIDTH, HEIGHT = 320, 200


def until(condition, seconds, what, step=0.05):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(step)


# --- Indexed PNGs of the capture --------------------------------------------

def read_indexed_png(path):
    """Palette indices (bytes, row-major) and the palette (list of RGB) of an 8-bit indexed PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path}: not a PNG")
    pos, idat, palette, header = 8, b"", [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour_type = header[:4]
    if (width, height, depth, colour_type) != (WIDTH, HEIGHT, 8, 3):
        raise Failure(f"{path}: not a 320 x 200 8-bit indexed PNG")
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width if kind != 0 else 0):
            left = row[x - 1] if x > 0 else 0
            up = previous[x]
            corner = previous[x - 1] if x > 0 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[x] = (row[x] + predictor) & 255
        rows.append(bytes(row))
        previous = row
    return b"".join(rows), palette


class Capture:
    """A desktop capture: which PNG shows which scene's frame."""

    def __init__(self, program, module, folder, seconds=None, refresh_hz=None):
        os.makedirs(folder, exist_ok=True)
        command = [program, "--module", module, "--out", folder]
        if seconds is not None:
            command += ["--seconds", str(seconds)]
        if refresh_hz is not None:
            command += ["--refresh", str(refresh_hz)]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        if result.returncode != 0:
            raise Failure(f"zelkar-capture failed: {result.stdout.decode(errors='replace')}")
        self.folder = folder
        self.by_frame = {}
        with open(os.path.join(folder, "frames.csv"), newline="") as listing:
            for row in csv.DictReader(listing):
                key = (row["scene"], int(row["scene_frames"]))
                self.by_frame.setdefault(key, int(row["refresh"]))
        self.last_frame = {}
        for scene, number in self.by_frame:
            self.last_frame[scene] = max(number, self.last_frame.get(scene, number))

    @functools.lru_cache(maxsize=64)
    def picture(self, scene, scene_frames):
        refresh = self.by_frame.get((scene, scene_frames))
        if refresh is None:
            return None
        return read_indexed_png(os.path.join(self.folder, f"frame_{refresh:06d}.png"))


# --- The browser ---------------------------------------------------------------

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Server:
    """build/web over HTTP on a free loopback port, as scripts/serve-web serves it."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.httpd = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Browser:
    """Chromium in a fresh profile, with one page driven over DevTools: headless and mute, or with
    `env` in a window on the X display and with the sound server that `env` names, its page taking
    the whole screen."""

    def __init__(self, folder, env=None):
        self.profile = tempfile.mkdtemp(prefix="profile-", dir=folder)
        flags = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-extensions", "--window-size=1024,768",
                 f"--user-data-dir={self.profile}", "--remote-debugging-port=0", "about:blank"]
        if env is None:
            flags = ["--headless", "--mute-audio"] + flags
        else:
            flags = ["--kiosk", "--window-position=0,0", "--password-store=basic"] + flags
        self.log = open(os.path.join(folder, "chromium.log"), "ab")
        self.process = subprocess.Popen([CHROMIUM] + flags, stdout=self.log, stderr=self.log, env=env,
                                        stdin=subprocess.DEVNULL, start_new_session=True)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        until(lambda: os.path.exists(port_file) and open(port_file).read().count("\n") >= 1, 30,
              "Chromium's DevTools port")
        port = int(open(port_file).read().split("\n")[0])
        targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10))
        page = next(t for t in targets if t["type"] == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=30,
                                                  suppress_origin=True)
        self.next_id = 0
        self.console = []
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("DOM.enable")

    def close(self):
        try:
            self.socket.close()
        except Exception:
            pass
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def send(self, method, **params):
        self.next_id += 1
        ask = self.next_id
        self.socket.send(json.dumps({"id": ask, "method": method, "params": params}))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == ask:
                if "error" in reply:
                    raise Failure(f"{method}: {reply['error']}")
                return reply.get("result", {})
            if reply.get("method") == "Runtime.consoleAPICalled":
                args = reply["params"].get("args", [])
                self.console.append(" ".join(str(a.get("value", a.get("description", ""))) for a in args))
            elif reply.get("method") == "Runtime.exceptionThrown":
                self.console.append("exception: " + json.dumps(reply["params"]["exceptionDetails"])[:500])

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise Failure(f"{expression}: {result['exceptionDetails'].get('text')}"
                          f" {result['exceptionDetails'].get('exception', {}).get('description', '')}")
        return result["result"].get("value")

    def before_each_page(self, script):
        self.send("Page.addScriptToEvaluateOnNewDocument", source=script)

    def open(self, url):
        self.send("Page.navigate", url=url)
        until(lambda: self.evaluate("document.readyState") == "complete", 30, "the page to load")

    def phase(self):
        return self.evaluate("window.zelkar ? zelkar.phase() : 'no hook'")

    def wait_phase(self, wanted, seconds):
        until(lambda: self.phase() in wanted, seconds, f"the page to be {' or '.join(wanted)}"
              f" (it is {self.phase()}: {self.message()!r})")

    def message(self):
        return self.evaluate("window.zelkar ? zelkar.message() : document.body.innerText")

    def chosen(self):
        return self.evaluate("document.getElementById('chosen').textContent")

    def click(self, selector):
        box = self.evaluate(f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
                            " if (!e || e.hidden) return null; const r = e.getBoundingClientRect();"
                            " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        if box is None:
            raise Failure(f"no visible {selector} to click")
        # The mouse moves there first, as a hand would: the show's controls rest hidden until it does.
        self.send("Input.dispatchMouseEvent", type="mouseMoved", x=box[0], y=box[1])
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left", clickCount=1)

    def press(self, key, code, virtual_key):
        for kind in ("rawKeyDown", "keyUp"):
            self.send("Input.dispatchKeyEvent", type=kind, key=key, code=code,
                      windowsVirtualKeyCode=virtual_key, nativeVirtualKeyCode=virtual_key)

    def type_into(self, selector, text):
        """Puts the keyboard in the field and types `text` over what it holds."""
        self.evaluate(f"(() => {{ const e = document.querySelector({json.dumps(selector)}); e.focus(); e.select(); }})()")
        self.send("Input.insertText", text=text)

    def choose_file(self, path):
        root = self.send("DOM.getDocument")["root"]["nodeId"]
        node = self.send("DOM.querySelector", nodeId=root, selector="#module-file")["nodeId"]
        self.send("DOM.setFileInputFiles", files=[path], nodeId=node)

    def drop_file(self, path):
        """Drags a file from outside onto the middle of the page and lets go."""
        data = {"items": [], "files": [path], "dragOperationsMask": 1}
        # Chromium answers the first dragOver with a fresh dragenter on the element under the
        # pointer; the second is the one the page's handler lets drop.
        for kind in ("dragEnter", "dragOver", "dragOver", "drop"):
            self.send("Input.dispatchDragEvent", type=kind, x=512, y=300, data=data)

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def last_frame(self, colours=False):
        frame = self.evaluate(f"zelkar.lastFrame({'true' if colours else 'false'})")
        if frame is None:
            return None
        frame["pixels"] = base64.b64decode(frame["pixels"])
        if colours:
            frame["rgba"] = base64.b64decode(frame["rgba"])
        return frame


# --- Checks ------------------------------------------------------------------------

def compare_with_capture(frame, capture):
    """Index for index (and colour for colour, if read): the desktop's picture of the same scene and frame."""
    scene, number = frame["scene"], frame["sceneFrames"]
    expected = capture.picture(scene, number)
    if expected is None:
        raise Failure(f"the capture has no picture for scene {scene} frame {number}")
    indices, palette = expected
    if frame["pixels"] != indices:
        differing = sum(1 for a, b in zip(frame["pixels"], indices) if a != b)
        first = next(i for i, (a, b) in enumerate(zip(frame["pixels"], indices)) if a != b)
        raise Failure(f"scene {scene} frame {number}: {differing} pixels differ from the capture, the first at"
                      f" ({first % WIDTH}, {first // WIDTH}): {frame['pixels'][first]} here, {indices[first]} there")
    if "rgba" in frame:
        rgba = frame["rgba"]
        for i, index in enumerate(indices):
            if tuple(rgba[4 * i:4 * i + 3]) != palette[index]:
                raise Failure(f"scene {scene} frame {number}: the colour at ({i % WIDTH}, {i // WIDTH}) is"
                              f" {tuple(rgba[4 * i:4 * i + 3])}, the capture's palette says {palette[index]}")


def beyond_the_last_scene(frame, capture, spare=1):
    """A picture of the show's last scene at most `spare` frames past the capture's last one."""
    last = capture.last_frame.get("D")
    return (frame["scene"] == "D" and last is not None
            and last < frame["sceneFrames"] <= last + spare)


def song_clock_over(browser, seconds):
    """The song position read twice, `seconds` apart, and the milliseconds that really passed."""
    started = time.monotonic()
    first = browser.evaluate("zelkar.song()")
    read_first = time.monotonic() - started
    time.sleep(seconds)
    before_second = time.monotonic()
    second = browser.evaluate("zelkar.song()")
    # Each read lands somewhere within its round trip: count the middle of each.
    wall_ms = 1000 * ((before_second + time.monotonic()) / 2 - (started + read_first / 2))
    return first, second, wall_ms


def check_song_clock(first, second, wall_ms):
    """The song time moved on as much as real time did, give or take a frame's wait and a busy machine."""
    advanced = second["ms"] - first["ms"]
    if abs(advanced - wall_ms) > 150 + 0.1 * wall_ms:
        raise Failure(f"the song clock moved {advanced} ms while {wall_ms:.0f} ms passed")


def switch_offsets(switches, rate=44100, delay_ms=0):
    """Per scene switch logged by the page: when the black picture and the new scene's first picture
    are seen by the page's reckoning (its animation frame's time and the time the page reckons a frame
    takes to reach the screen), each minus the moment the order the show switched at begins to sound
    (ms), and minus the sound delay `delay_ms` the page was given."""
    rows = []
    for switch in switches:
        if switch["soundsAt"] < 0 or switch["performanceTime"] <= 0:
            raise Failure(f"the switch to scene {switch['scene']} cannot be placed against the sound: {switch}")
        # The audio context's output timestamp maps its clock onto the performance clock.
        heard = switch["performanceTime"] + 1000 * (switch["soundsAt"] - switch["contextTime"]) + delay_ms
        rows.append({"scene": switch["scene"], "order": switch["order"],
                     "sounds_from_s": round(switch["firstFrame"] / rate, 4), "black": switch["black"],
                     "black_ms": round(switch["blackAt"] + switch["seenAfter"] - heard, 1),
                     "scene_ms": round(switch["shownAt"] + switch["seenAfter"] - heard, 1),
                     "black_frame_after_handed_ms": round(switch["blackAt"] - switch["blackHandedAt"], 1),
                     "painted_after_ms": round(switch["paintedAt"] - switch["shownAt"], 1),
                     "output_latency_ms": round(1000 * switch["outputLatency"], 1),
                     # How far the context's clock runs ahead of what its output timestamp says is output.
                     "stamp_behind_ms": round(1000 * (switch["currentTime"] - switch["contextTime"])
                                              - (switch["paintedAt"] - switch["performanceTime"]), 1)})
    return rows


# The soundtrack's written cues, given to the fixture by hand, and the switches they make.
WRITTEN_CUES = "11,30,46,59"
WRITTEN_SWITCHES = {"B": 11, "C": 30, "D": 46}
REFRESH_MS, SPARE_MS = 1000 / 60, 5.0


def switch_trouble(row):
    """What is wrong with a switch as switch_offsets gives it, if anything: the new scene belongs within
    the refresh after its order's first sound (give or take SPARE_MS), the black picture in the one
    before (see switches_follow_the_sound)."""
    wanted = WRITTEN_SWITCHES[row["scene"]]
    if row["order"] != wanted:
        return f"came at order {row['order']}, not {wanted}"
    if not row["black"] or not 0.5 * REFRESH_MS < row["scene_ms"] - row["black_ms"] < 1.5 * REFRESH_MS:
        return "had no black picture in the refresh before the new scene"
    if not -SPARE_MS <= row["scene_ms"] <= REFRESH_MS + SPARE_MS:
        return (f"was seen {row['scene_ms']} ms after its order's first sound, not within 0 to"
                f" {REFRESH_MS:.1f} ms (give or take {SPARE_MS} ms)")
    return None


def hold_switches(runs, whose, failed):
    """Each written switch in `runs` (lists of switch_offsets rows) against switch_trouble; fails where
    `failed(faults, len(runs))` says so for a scene."""
    for scene in WRITTEN_SWITCHES:
        found = [next((row for row in rows if row["scene"] == scene), None) for rows in runs]
        if None in found:
            raise Failure(f"{whose} switch to scene {scene} was not logged in every run")
        faults = [switch_trouble(row) for row in found if switch_trouble(row)]
        if failed(len(faults), len(found)):
            raise Failure(f"{whose} scene {scene}, in {len(faults)} of {len(found)} runs: {faults}")


def performance_origin(browser, tries=5):
    """The monotonic time (s) at which the page's performance.now() is 0, from the read of it whose
    round trip was shortest."""
    best = None
    for _ in range(tries):
        before = time.monotonic()
        now = browser.evaluate("performance.now()")
        after = time.monotonic()
        if best is None or after - before < best[0]:
            best = (after - before, (before + after) / 2 - now / 1000)
    return best[1]


def two_subsong_module():
    """A silent XM of one channel and three orders of 16 rows: order 0 jumps back to itself at its end,
    so orders 1 and 2 play only as the module's second subsong."""
    def pattern(jump=None):
        data = b"\x80" * 15 + (bytes([0x98, 0x0B, jump]) if jump is not None else b"\x80")
        return struct.pack("<IBHH", 9, 0, 16, len(data)) + data
    orders = [0, 1, 2]
    head = b"Extended Module: " + b"two subsongs".ljust(20, b"\0") + b"\x1a" + b"zelkar test".ljust(20, b"\0")
    # Version, header size, orders, restart, channels, patterns, instruments, linear periods, speed, BPM.
    head += struct.pack("<HIHHHHHHHH", 0x0104, 276, len(orders), 0, 1, 3, 0, 1, 6, 125)
    return head + bytes(orders).ljust(256, b"\0") + pattern(0) + pattern() + pattern()


class Cases:
    def __init__(self, web_dir, capture_program, soundtrack, fixture, out):
        self.web_dir = web_dir
        self.capture_program = capture_program
        self.soundtrack = soundtrack
        self.fixture = fixture
        self.out = out
        self.server = Server(web_dir)
        self.report = {}
        self._captures = {}
        self.last_browser = None

    def capture(self, name, module, seconds=None, refresh_hz=None):
        if name not in self._captures:
            self._captures[name] = Capture(self.capture_program, module, os.path.join(self.out, f"capture-{name}"),
                                           seconds, refresh_hz)
        return self._captures[name]

    def browser(self, env=None):
        self.last_browser = Browser(self.out, env)
        return self.last_browser

    def start_show(self, browser):
        browser.wait_phase({"prompt"}, 60)
        browser.click("#run")
        browser.wait_phase({"running", "failed", "ended"}, 10)

    # The page offers the prompt, a click starts picture and sound, the song
    # clock runs, Escape ends the show and the page says so.
    def prompt_sound_and_escape(self):
        capture = self.capture("soundtrack-start", self.soundtrack, seconds=8)
        b = self.browser()
        try:
            b.open(self.server.url)
            b.wait_phase({"prompt"}, 60)
            text = b.message()
            if "Run in 320x200x8" not in text:
                raise Failure(f"the prompt does not show the show's text: {text!r}")
            labels = b.evaluate("[...document.querySelectorAll('#panel button:not([hidden])')].map(e => e.textContent)")
            if labels != ["Run it", "I hate it"]:
                raise Failure(f"the prompt's buttons are {labels}")
            b.screenshot(os.path.join(self.out, "page-prompt.png"))
            b.click("#run")
            until(lambda: b.evaluate("zelkar.lastFrame() !== null"), 20, "the first picture")
            timings = b.evaluate("zelkar.timings()")
            self.report["click_to_first_picture_ms"] = round(timings["firstPictureAt"] - timings["clickedAt"], 1)
            audio = b.evaluate("zelkar.audioState()")
            self.report["audio_context"] = audio
            if audio != "running":
                raise Failure(f"the audio context is {audio}, not running")
            first, second, wall_ms = song_clock_over(b, 1.5)
            self.report["song_clock"] = {"first": first, f"{wall_ms:.0f} ms later": second}
            if second["free"]:
                raise Failure("the song runs on its own clock although the audio context runs")
            check_song_clock(first, second, wall_ms)
            frame = b.last_frame(colours=True)
            if frame["scene"] != "A":
                raise Failure(f"the show starts with scene {frame['scene']}")
            compare_with_capture(frame, capture)
            self.report["soundtrack_frame_compared"] = ["A", frame["sceneFrames"]]
            b.screenshot(os.path.join(self.out, "page-scene-A-soundtrack.png"))
            b.click("#fullscreen")
            until(lambda: b.evaluate("document.fullscreenElement === document.documentElement"), 5,
                  "the show to take the whole screen")
            b.click("#fullscreen")
            until(lambda: b.evaluate("document.fullscreenElement === null"), 5, "the show to leave full screen")
            b.press("Escape", "Escape", 27)
            b.wait_phase({"ended"}, 10)
            if "You ended the show" not in b.message():
                raise Failure(f"after Escape the page says {b.message()!r}")
            if b.evaluate("document.querySelector('#again').hidden"):
                raise Failure("no way to watch again after the end")
            b.screenshot(os.path.join(self.out, "page-ended.png"))
        finally:
            b.close()

    # "I hate it" leaves a line on the page, and no show.
    def declined(self):
        b = self.browser()
        try:
            b.open(self.server.url)
            b.wait_phase({"prompt"}, 60)
            b.click("#decline")
            b.wait_phase({"declined"}, 10)
            if "No show" not in b.message():
                raise Failure(f"after 'I hate it' the page says {b.message()!r}")
            if b.evaluate("zelkar.lastFrame() !== null"):
                raise Failure("a picture was shown after 'I hate it'")
            b.screenshot(os.path.join(self.out, "page-declined.png"))
        finally:
            b.close()

    # The fixture module, chosen with the page's file picker, runs every scene
    # in a few seconds: every picture read on the way is the capture's.
    def fixture_matches_the_capture(self):
        # At 1000 Hz the capture starts each frame as soon as its period allows, so it draws at least
        # as many frames of each scene as a browser does (whose frames also wait for its animation
        # frame), except perhaps at the very end (see below).
        capture = self.capture("fixture", self.fixture, refresh_hz=1000)
        b = self.browser()
        try:
            b.open(self.server.url)
            b.wait_phase({"prompt"}, 60)
            b.choose_file(self.fixture)
            until(lambda: "Chosen: 'zelkar.xm'" in b.chosen(), 10, "the page to take the chosen module")
            b.click("#run")
            compared = {}
            seen = set()
            switches = set()
            past_the_end = set()
            while b.phase() == "running":
                first_of_scene = False
                frame = b.last_frame()
                if frame is not None and frame["scene"] not in seen:
                    seen.add(frame["scene"])
                    first_of_scene = True
                    b.screenshot(os.path.join(self.out, f"page-scene-{frame['scene']}.png"))
                    frame = b.last_frame(colours=True)
                if frame is not None and not any(frame["pixels"]):
                    # The black picture of a scene switch carries the stamp of the scene it ends; where
                    # the switch falls depends on timing, so the capture may have drawn that frame.
                    switches.add(frame["scene"])
                elif frame is not None and beyond_the_last_scene(frame, capture):
                    # The last scene runs until the song's clock reaches the closing order; where the
                    # browser's first picture of that scene fell a little earlier than the capture's,
                    # it can fit one picture more in. The capture has nothing to compare it with.
                    past_the_end.add(frame["sceneFrames"])
                elif frame is not None:
                    compare_with_capture(frame, capture)
                    compared.setdefault(frame["scene"], set()).add(frame["sceneFrames"])
                time.sleep(0.0 if first_of_scene else 0.03)
            b.wait_phase({"ended"}, 10)
            if "The song has ended" not in b.message():
                raise Failure(f"at the song's end the page says {b.message()!r}")
            # The first picture of every scene, kept by the page whatever the pace of the polling above.
            for scene in "ABCD":
                first = b.evaluate(f"zelkar.firstFrameOf('{scene}')")
                if first is None:
                    raise Failure(f"scene {scene} was never shown")
                first["pixels"] = base64.b64decode(first["pixels"])
                compare_with_capture(first, capture)
                compared.setdefault(scene, set()).add(first["sceneFrames"])
            wanted = {"A", "B", "C", "D"}
            missing = wanted - set(compared)
            if missing:
                raise Failure(f"no picture of scene(s) {sorted(missing)} was read")
            self.report["fixture_frames_compared"] = {s: sorted(n) for s, n in sorted(compared.items())}
            self.report["fixture_switch_pictures_seen"] = sorted(switches)
            self.report["fixture_last_scene_frames_past_the_capture"] = sorted(past_the_end)
            b.screenshot(os.path.join(self.out, "page-fixture-ended.png"))
        finally:
            b.close()

    # Each scene switch, measured on the page's own clock: the animation frame the new scene's first
    # picture is painted for, and the one of the black picture before it, against the moment the new
    # order's first frame is output by the audio context (its output timestamp). The fixture three
    # times (each run a fresh instance, by "Watch again"), with the soundtrack's written cues given
    # by hand, then the soundtrack to its first switch.
    def switches_follow_the_sound(self, runs=3):
        measured = []
        b = self.browser()
        try:
            b.open(f"{self.server.url}?cues={WRITTEN_CUES}")
            b.wait_phase({"prompt"}, 60)
            b.evaluate("zelkar.logSwitches()")
            b.choose_file(self.fixture)
            until(lambda: "Chosen: 'zelkar.xm'" in b.chosen(), 10, "the page to take the chosen module")
            b.click("#run")
            for run in range(runs):
                if run > 0:
                    b.click("#again")
                b.wait_phase({"running"}, 10)
                b.wait_phase({"ended"}, 30)
                measured.append(("fixture", switch_offsets(b.evaluate("zelkar.switches()"))))
        finally:
            b.close()
        b = self.browser()
        try:
            b.open(self.server.url)
            b.wait_phase({"prompt"}, 60)
            b.evaluate("zelkar.logSwitches()")
            b.click("#run")
            until(lambda: b.evaluate("zelkar.switches().length") >= 1, 60, "the soundtrack's switch to scene B")
            measured.append(("soundtrack", switch_offsets(b.evaluate("zelkar.switches()"))))
            b.press("Escape", "Escape", 27)
            b.wait_phase({"ended"}, 10)
        finally:
            b.close()
        self.report["switch_offsets_ms"] = [
            {"module": module, **{row["scene"]: {"black": row["black_ms"], "scene": row["scene_ms"]} for row in rows}}
            for module, rows in measured]
        self.report["switch_log"] = [rows for _, rows in measured]
        for module, rows in measured:
            print(f"        {module}: new scene (black) minus its first sound, ms: "
                  + ", ".join(f"{r['scene']} {r['scene_ms']:+.1f} ({r['black_ms']:+.1f})" for r in rows), flush=True)
        # The black picture is painted for the animation frame in which the new order's first sound
        # falls, the new scene for the next one: the scene from 0 to one refresh after its sound. The
        # page reckons a picture seen when its present returns, after the animation frame's callback
        # (1 to 8 ms after the frame's time, more under load) and the frame's rendering, and leaves the
        # drawing out of its estimate; these move the window by a few ms either way (measured -2.2 to
        # +16.0 ms over 60 switches, quiet and with two and four busy processes beside it). A switch a
        # whole refresh early or late is 16.7 ms off. With four busy processes beside it, a run now and
        # then draws the new scene's first picture a few refreshes late: a fault of the page shows in
        # every run, so each fixture switch must be in step in most runs. The soundtrack's one switch
        # is reported only.
        hold_switches([rows for module, rows in measured if module == "fixture"], "the fixture's",
                      lambda faults, runs: 2 * faults >= runs)

    # The sound delay, from the address or typed in the panel's field (which starts as the
    # address's): a wrong one is refused in one line, and the panel offers to put it right; one
    # typed at the prompt is the one that plays. The fixture's switches, measured as
    # switches_follow_the_sound measures them, come that much later (or, negative, earlier) than the
    # sound as the browser reports it, within the same window; the best of two runs of each delay
    # counts (a delay the page ignored, or took the wrong way, is off by it in every run).
    def audio_delay(self):
        delays = (250, 250, -100, -100)
        measured = []
        b = self.browser()
        try:
            b.open(f"{self.server.url}?cues={WRITTEN_CUES}&audio-delay=100")
            b.wait_phase({"prompt"}, 60)
            if b.evaluate("document.querySelector('#audio-delay').value") != "100":
                raise Failure("the panel's sound delay does not start as the address's")
            b.screenshot(os.path.join(self.out, "page-prompt-audio-delay.png"))
            b.evaluate("zelkar.logSwitches()")
            b.choose_file(self.fixture)
            until(lambda: "Chosen: 'zelkar.xm'" in b.chosen(), 10, "the page to take the chosen module")
            for run, delay in enumerate(delays):
                b.type_into("#audio-delay", str(delay))
                b.click("#run" if run == 0 else "#again")
                b.wait_phase({"running"}, 10)
                b.wait_phase({"ended"}, 30)
                if "The show closed at its end cue, before the end of the song." not in b.message():
                    raise Failure(f"at the fixture's end cue (order 59) the page says {b.message()!r}")
                measured.append((delay, switch_offsets(b.evaluate("zelkar.switches()"), delay_ms=delay)))
            b.type_into("#audio-delay", "+2001")
            b.click("#again")
            b.wait_phase({"failed"}, 20)
            caption, line, detail = b.message().split("\n")
            if line != "--audio-delay wants a whole number of milliseconds from -2000 to 2000, not '+2001'" or detail:
                raise Failure(f"for a sound delay of +2001 ms the page says {b.message()!r}")
            if b.evaluate("document.querySelector('#audio-delay').offsetParent === null"):
                raise Failure("after a wrong sound delay the panel does not offer to put it right")
            b.screenshot(os.path.join(self.out, "page-audio-delay-refused.png"))
            b.type_into("#audio-delay", "0")
            b.click("#again")
            b.wait_phase({"running"}, 10)
            b.press("Escape", "Escape", 27)
            b.wait_phase({"ended"}, 10)
        finally:
            b.close()
        self.report["audio_delay_switch_offsets_ms"] = [
            {"delay": delay, **{row["scene"]: row["scene_ms"] for row in rows}} for delay, rows in measured]
        for delay, rows in measured:
            print(f"        audio delay {delay:+} ms: new scene minus its first sound and the delay, ms: "
                  + ", ".join(f"{r['scene']} {r['scene_ms']:+.1f}" for r in rows), flush=True)
        for delay in sorted(set(delays)):
            hold_switches([rows for d, rows in measured if d == delay], f"with a sound delay of {delay:+} ms the",
                          lambda faults, runs: faults == runs)

    # The switches as a visitor sees and hears them, measured from outside the browser with the
    # desktop's sync harness (tests/e2e/sync_harness.py): Chromium in a window on a private Xvfb
    # display, its page taking the screen, plays into a PulseAudio null sink of the test's own; the
    # sink's monitor is recorded and the screen polled (XGetImage), both on the monotonic clock, and
    # the recording is lined up with the song as rendered. Each run is a fresh server, display and
    # browser; the fixture with the soundtrack's written cues by hand (or, asked by name, the
    # soundtrack itself, to its last switch). Each new scene belongs within the refresh after its
    # order's first sound, the black picture seen before it, give or take SPARE_MS for what the
    # measuring adds (parec's 2 ms reads; the polling, which dates a picture by the poll that first
    # saw it, so it came on screen between that poll and the one before: each run says how long
    # before each sighting that was). As in the desktop's sync test, the best run is held to that:
    # on a busy machine the sound server now and then drops or holds back some of the song, and
    # the browser's compositor falls a few frames behind, neither of which the page can see. Runs
    # follow each other until one holds, `runs` at most; every run is reported. Beside it, each
    # switch as the page logged it is placed on the
    # same clock (performance.now() is the monotonic clock from another origin): how long after its
    # animation frame's time the new scene was seen, against the page's reckoning, and how far the
    # sound was heard from where the browser's output timestamp put it.
    def switches_seen_and_heard(self, runs=5, soundtrack=False):
        tools = {name: os.environ.get(name, "") for name in
                 ("ZELKAR_SONG_REFERENCE", "ZELKAR_WATCH_SCREEN", "ZELKAR_PRINT_PALETTES")}
        missing = [name for name, path in tools.items() if not os.path.exists(path)]
        missing += [tool for tool in show_e2e.TOOLS + sync_harness.TOOLS if shutil.which(tool) is None]
        if missing:
            raise Failure(f"cannot measure the page from outside without {', '.join(missing)}")
        name = "soundtrack" if soundtrack else "fixture"
        module = self.soundtrack if soundtrack else self.fixture
        folder = os.path.join(self.out, f"seen-and-heard-{name}")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        starts, reference = sync_harness.song_reference(tools["ZELKAR_SONG_REFERENCE"], module, folder)
        last_switch = sync_harness.last_switch_seconds(starts)
        results, report = [], []

        def holds(offsets):
            try:
                sync_harness.best_run([offsets], SPARE_MS, REFRESH_MS + SPARE_MS, black=True)
                return True
            except Failure:
                return False
        for run in range(runs):
            run_folder = os.path.join(folder, f"run{run}")
            os.makedirs(run_folder)
            with sync_harness.SoundServer(run_folder) as server, show_e2e.Desktop(run_folder) as desktop:
                recording = sync_harness.Recording(server)
                watch = None
                b = None
                try:
                    recording.wait_live()
                    watch = sync_harness.ScreenWatch(tools["ZELKAR_WATCH_SCREEN"], run_folder, desktop.env())
                    b = self.browser(desktop.env(**server.show_env()))
                    b.open(self.server.url + ("" if soundtrack else f"?cues={WRITTEN_CUES}"))
                    b.wait_phase({"prompt"}, 60)
                    b.evaluate("zelkar.logSwitches()")
                    if not soundtrack:
                        b.choose_file(self.fixture)
                        until(lambda: "Chosen: 'zelkar.xm'" in b.chosen(), 10, "the page to take the chosen module")
                    b.click("#run")
                    b.wait_phase({"running"}, 10)
                    until(lambda: b.evaluate("zelkar.switches().length") >= len(sync_harness.SWITCHES),
                          last_switch + 30, "the last switch")
                    time.sleep(0.5)
                    inside = b.evaluate("zelkar.switches()")
                    frames = b.evaluate("zelkar.frames()")
                    with open(os.path.join(run_folder, "frames.json"), "w") as out:
                        json.dump(frames, out)
                    origin = performance_origin(b)
                    b.press("Escape", "Escape", 27)
                    b.wait_phase({"ended"}, 10)
                finally:
                    if b is not None:
                        b.close()
                    if watch is not None:
                        watch.stop()
                    recording.stop()
            # The show's own pictures only: the page's panel before them may share a scene's colours.
            first = next((t for t, what in watch.changes if what == "A"), None)
            if first is None:
                raise Failure(f"scene A was never seen on the screen: {watch.changes}")
            changes = [(t, what) for t, what in watch.changes if t >= first]
            moments = {}
            try:
                offsets = sync_harness.switch_offsets(recording, reference, starts, changes, run_folder, moments)
            except Failure as failure:
                # A recording that cannot be lined up with the song (its start left out by a sound
                # server starved of time) measures nothing: the run counts as unmeasured.
                print(f"        {name} run {run}: not measured: {failure}", flush=True)
                offsets = {scene: None for scene in sync_harness.SWITCHES}
            results.append(offsets)
            # How long before each new scene's sighting the poll before it began.
            grain = {scene: round(1000 * (seen - watch.polled_before.get(seen, seen)), 1)
                     for scene, (seen, heard) in moments.items()}
            # Each switch as the page logged it, on the monotonic clock.
            placed = {}
            for switch in inside:
                if switch["scene"] not in moments:
                    continue
                seen, heard = moments[switch["scene"]]
                frame_at = origin + switch["shownAt"] / 1000
                output_at = origin + (switch["performanceTime"] + 1000 * (switch["soundsAt"] - switch["contextTime"])) / 1000
                placed[switch["scene"]] = {"seen_after_frame_ms": round(1000 * (seen - frame_at), 1),
                                           "heard_after_output_ms": round(1000 * (heard - output_at), 1),
                                           "page_says_ms": round(1000 * (frame_at - output_at) + switch["seenAfter"], 1),
                                           "black_frame_after_handed_ms":
                                               round(switch["blackAt"] - switch["blackHandedAt"], 1),
                                           "seen_after_reckoned_ms": round(1000 * seen - 1000 * origin
                                                                           - switch["reckonedSeenAt"], 1),
                                           "frame_period_ms": round(switch["framePeriod"], 2),
                                           "page_seen_after_ms": round(switch["seenAfter"], 1),
                                           "page_seen_after_reports": switch["seenAfterReports"]}
            report.append({"screen_polled_before_ms": grain, "seen_minus_heard_ms": {scene: None if m is None else
                                                   {"scene": round(m[0], 1), "black": None if m[1] is None
                                                    else round(m[1], 1)} for scene, m in offsets.items()},
                           "page": placed, "song_started_on_steady_frames": frames.get("settledSteadily")})
            polls = ", ".join(f"{scene} {ms:.1f} ms" for scene, ms in grain.items())
            print(f"        {name} run {run}: " + sync_harness.said(offsets)
                  + (f"; the screen polled {polls} before each new scene" if polls else ""), flush=True)
            print("        as the page logged them (the song started on "
                  + ("steady frames" if frames.get("settledSteadily") else "frames not yet steady") + "): " + ", ".join(
                f"{scene} {p['page_says_ms']:+.1f} ms, seen {p['seen_after_frame_ms']:+.1f} ms after its frame's"
                f" time, heard {p['heard_after_output_ms']:+.1f} ms after its output time, black painted for a"
                f" frame {p['black_frame_after_handed_ms']:+.1f} ms after it was handed over"
                for scene, p in placed.items()), flush=True)
            if holds(offsets):
                break
        self.report[f"seen_and_heard_{name}"] = report
        blacks = sum(1 for offsets in results for m in offsets.values() if m is not None and m[1] is not None)
        self.report[f"seen_and_heard_{name}_black_seen"] = f"{blacks} of {len(results) * len(sync_harness.SWITCHES)}"
        best = sync_harness.best_run(results, SPARE_MS, REFRESH_MS + SPARE_MS, black=True)
        self.report[f"seen_and_heard_{name}_best_run"] = results.index(best)

    def switches_seen_and_heard_soundtrack(self):
        self.switches_seen_and_heard(runs=2, soundtrack=True)

    # A module dropped on the page while the show runs takes over at once; at
    # its end the page offers to watch again, and that starts the show afresh.
    def module_dropped_during_the_show_and_watch_again(self):
        b = self.browser()
        try:
            b.open(self.server.url)
            self.start_show(b)
            until(lambda: b.evaluate("zelkar.lastFrame() !== null"), 20, "the first picture")
            b.drop_file(self.fixture)
            # The fixture reaches its last scene within seconds; the soundtrack would take over a minute.
            until(lambda: (b.last_frame() or {}).get("scene") == "D", 30, "the chosen module's last scene")
            b.wait_phase({"ended"}, 20)
            if "The song has ended" not in b.message():
                raise Failure(f"at the song's end the page says {b.message()!r}")
            b.click("#again")
            b.wait_phase({"running"}, 10)
            until(lambda: (b.last_frame() or {}).get("sceneFrames", 99) < 50, 10, "the show to start afresh")
            if b.last_frame()["scene"] != "A":
                raise Failure("watching again does not start with scene A")
            b.press("Escape", "Escape", 27)
            b.wait_phase({"ended"}, 10)
        finally:
            b.close()

    # A damaged module file: the page says so, with the reason, and offers the show's own music.
    def broken_module(self):
        broken = os.path.join(self.out, "broken.xm")
        with open(broken, "wb") as f:
            f.write(b"Extended Module: " + bytes(range(256)) * 4)
        b = self.browser()
        try:
            b.open(self.server.url)
            b.wait_phase({"prompt"}, 60)
            b.choose_file(broken)
            until(lambda: "Chosen: 'broken.xm'" in b.chosen(), 10, "the page to take the chosen module")
            b.click("#run")
            b.wait_phase({"failed"}, 20)
            text = b.message()
            if "loading module error!" not in text or "'broken.xm' is not a module that can be played" not in text:
                raise Failure(f"for a broken module the page says {text!r}")
            b.screenshot(os.path.join(self.out, "page-broken-module.png"))
        finally:
            b.close()

    # An audio context that does not run: the show runs silent on its own clock, as the desktop does.
    def silent_when_audio_does_not_start(self):
        b = self.browser()
        try:
            b.before_each_page("""
                (() => {
                  const Real = window.AudioContext;
                  window.AudioContext = class extends Real {
                    constructor(options) { super(options); super.suspend(); }
                    resume() { return Promise.resolve(); }
                  };
                })();""")
            b.open(self.server.url)
            self.start_show(b)
            until(lambda: b.evaluate("zelkar.lastFrame() !== null"), 20, "the first picture")
            first, second, wall_ms = song_clock_over(b, 1.0)
            if not second["free"] or not b.evaluate("zelkar.silent()"):
                raise Failure(f"the song does not run on its own clock: {second}")
            check_song_clock(first, second, wall_ms)
            b.press("F12", "F12", 123)
            b.wait_phase({"ended"}, 10)
            if "without sound" not in b.message():
                raise Failure(f"the page does not say the show ran silent: {b.message()!r}")
        finally:
            b.close()

    # The query string chooses as the command line does. A wrong choice is said in one line and
    # nothing starts; cues by hand switch and close the fixture far earlier than its own (scene B
    # at order 18, the close with the song, about 5.4 s in), and the page says the show closed at
    # its end cue, before the song's end; an end cue past the song's end closes it that much later,
    # and the page says so; with loop the last scene runs on past the song's end until the visitor
    # ends the show.
    def query_string(self):
        delay_words = "--audio-delay wants a whole number of milliseconds from -2000 to 2000, not "
        for query, words in (("cues=11,30,46", "--cues wants four points for B, C, D and the end"),
                             ("cues=0:40,0:20,1:50,2:25", "not '0:40,0:20,1:50,2:25'"),
                             ("subsong=x", "--subsong wants a whole number from 0 to 255, not 'x'"),
                             ("loop=yes", "--loop takes no value, not 'yes'"),
                             ("audio-delay=2001", delay_words + "'2001'"),
                             ("audio-delay=-2001", delay_words + "'-2001'"),
                             ("audio-delay=1.5", delay_words + "'1.5'"),
                             ("audio-delay", delay_words + "''"),
                             ("scale=2", "unknown option 'scale'")):
            b = self.browser()
            try:
                b.open(f"{self.server.url}?{query}")
                b.wait_phase({"failed", "prompt"}, 60)
                caption, line, detail = b.message().split("\n")
                if b.phase() != "failed" or words not in line or detail:
                    raise Failure(f"for ?{query} the page is {b.phase()} and says {b.message()!r}")
                if query == "subsong=x":
                    b.screenshot(os.path.join(self.out, "page-query-refused.png"))
            finally:
                b.close()
        for query, loop, closing in (
                ("cues=2,4,6,8", False, "The show closed at its end cue, before the end of the song."),
                ("cues=2,4,6,0:07", False, "The show closed at its end cue, after the song had ended."),
                ("cues=2,4,6,8&loop", True, "You ended the show.")):
            b = self.browser()
            try:
                b.open(f"{self.server.url}?{query}")
                b.wait_phase({"prompt"}, 60)
                b.choose_file(self.fixture)
                until(lambda: "Chosen: 'zelkar.xm'" in b.chosen(), 10, "the page to take the chosen module")
                b.click("#run")
                if loop:
                    until(lambda: (b.evaluate("zelkar.song()") or {}).get("ms", 0) > 6500, 20,
                          "the song to play past its end")
                    if b.phase() != "running" or b.last_frame()["scene"] != "D":
                        raise Failure(f"with ?{query} the show is {b.phase()} past the song's end")
                    b.press("Escape", "Escape", 27)
                b.wait_phase({"ended"}, 20)
                for scene in "ABCD":
                    if b.evaluate(f"zelkar.firstFrameOf('{scene}')") is None:
                        raise Failure(f"with ?{query} scene {scene} was never shown")
                last_ms = b.evaluate("zelkar.song().ms")
                if query == "cues=2,4,6,8" and last_ms > 2500:
                    raise Failure(f"with ?{query} the show closed {last_ms} ms into the song")
                if query == "cues=2,4,6,0:07" and not 7000 <= last_ms < 7500:
                    raise Failure(f"with ?{query} the show closed {last_ms} ms into the song, not at 0:07")
                if closing not in b.message():
                    raise Failure(f"with ?{query} at the show's close the page says {b.message()!r}")
                self.report[f"query_{query}_closed_at_ms"] = last_ms
            finally:
                b.close()

    # A module of two subsongs: the page offers both, and the one chosen plays; a subsong the
    # query string asks for must be one the module has.
    def subsong_choice(self):
        module = os.path.join(self.out, "two-subsongs.xm")
        with open(module, "wb") as f:
            f.write(two_subsong_module())
        for query in ("", "?subsong=2"):
            b = self.browser()
            try:
                b.open(self.server.url + query)
                b.wait_phase({"prompt"}, 60)
                b.choose_file(module)
                until(lambda: "Chosen: 'two-subsongs.xm'" in b.chosen(), 10, "the page to take the chosen module")
                b.click("#run")
                if query:
                    b.wait_phase({"failed"}, 20)
                    if "--subsong 2: 'two-subsongs.xm' has" not in b.message():
                        raise Failure(f"for a subsong the module lacks the page says {b.message()!r}")
                    continue
                until(lambda: b.evaluate("document.querySelector('#subsong-now').options.length") == 2, 20,
                      "the choice of the module's two subsongs")
                b.evaluate("(() => { const list = document.querySelector('#subsong-now');"
                           " list.value = '1'; list.dispatchEvent(new Event('change')); })()")
                until(lambda: (b.evaluate("zelkar.song()") or {}).get("order", 0) >= 1, 20,
                      "the second subsong (orders 1 and 2) to play")
                b.wait_phase({"ended"}, 20)
                if "The song has ended" not in b.message():
                    raise Failure(f"at the second subsong's end the page says {b.message()!r}")
                b.screenshot(os.path.join(self.out, "page-subsong-ended.png"))
            finally:
                b.close()

    # Without WebAssembly or Web Audio the page says why it cannot start.
    def cannot_start(self):
        for missing, script, words in (
                ("WebAssembly", "delete window.WebAssembly;", "does not run WebAssembly"),
                ("Web Audio", "delete window.AudioContext; delete window.webkitAudioContext;", "has no Web Audio")):
            b = self.browser()
            try:
                b.before_each_page(script)
                b.open(self.server.url)
                b.wait_phase({"failed"}, 20)
                if words not in b.message():
                    raise Failure(f"without {missing} the page says {b.message()!r}")
                if missing == "WebAssembly":
                    b.screenshot(os.path.join(self.out, "page-cannot-start.png"))
            finally:
                b.close()


def main():
    if len(sys.argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    web_dir, capture_program, soundtrack, fixture, out = (os.path.abspath(a) for a in sys.argv[1:6])
    os.makedirs(out, exist_ok=True)
    if os.path.exists(os.path.join(out, "chromium.log")):
        os.remove(os.path.join(out, "chromium.log"))
    cases = Cases(web_dir, capture_program, soundtrack, fixture, out)
    names = sys.argv[6:] or ["prompt_sound_and_escape", "declined", "fixture_matches_the_capture",
                             "switches_follow_the_sound", "module_dropped_during_the_show_and_watch_again", "broken_module",
                             "silent_when_audio_does_not_start", "cannot_start", "query_string", "audio_delay",
                             "subsong_choice", "switches_seen_and_heard"]
    passed = failed = 0
    for name in names:
        started = time.monotonic()
        cases.last_browser = None
        try:
            getattr(cases, name)()
            passed += 1
            print(f"ok      {name} ({time.monotonic() - started:.1f} s)", flush=True)
        except Exception as error:
            failed += 1
            detail = str(error) if isinstance(error, Failure) else traceback.format_exc()
            print(f"FAILED  {name} ({time.monotonic() - started:.1f} s): {detail}", flush=True)
            if cases.last_browser is not None and cases.last_browser.console:
                print("        the page's console ended with:", flush=True)
                for line in cases.last_browser.console[-10:]:
                    print(f"          {line}", flush=True)
    cases.server.close()
    with open(os.path.join(out, "report.json"), "w") as f:
        json.dump(cases.report, f, indent=2)
    print(json.dumps(cases.report), flush=True)
    print(f"web: {passed} passed, {failed} failed", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
