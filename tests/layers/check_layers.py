#!/usr/bin/env python3
"""Checks that the product's rooms include only what they may.

    show -> scenes -> engine3d -> raster -> picture, the assets beside the
    raster, base/ under them all. The show draws through the scenes alone
    and holds the picture they draw into; it reaches the machine only through
    the door (platform/platform.h). The music room (music/) knows the door's
    types and libopenmpt. A port (ports/NAME/) knows the door, the music room
    and the base; the desktop and the capture also the system glue the ports
    share (ports/system/) and the picture (they show or write it), the
    desktop the window's icon among the assets; and its program's main (with
    the capture's options) also the show. Only the ports, the music room and
    the build-time tools talk to the machine's libraries (SDL2, libopenmpt,
    emscripten, zlib, FreeType, Windows and Direct3D), each to its own.

Every #include line of every source of product code is read: every folder
but tests/, benchmarks/ and build folders, the page's C++ and tools/ included.
An include that breaks the rules is reported as FILE:LINE, and so is a source
in a folder the rules do not know; then the check fails.

Usage: check_layers.py ROOT          check the sources under ROOT
       check_layers.py --self-test   check a small planted tree and the report
"""
import pathlib
import re
import sys
import tempfile

DOOR = "platform/platform.h"
# What each room's sources may include, by folder ("raster", "ports/system")
# or by file ("platform/platform.h"). A file belongs to the longest room
# whose folder holds it.
BELOW = {
    "base": {"base"},
    "picture": {"picture", "base"},
    "raster": {"raster", "picture", "base"},
    "assets": {"assets", "picture", "base"},
    "engine3d": {"engine3d", "raster", "picture", "base"},
    "scenes": {"scenes", "engine3d", "raster", "assets", "picture", "base"},
    # The door speaks in pictures.
    "platform": {"platform", "picture", "base"},
    "show": {"show", "scenes", "picture", "base", DOOR},
    "music": {"music", "base", DOOR},
    "ports/system": {"ports/system", "base"},
    "ports/null": {"ports/null", "music", "base", DOOR},
    # The window's icon comes from the built-in pictures.
    "ports/desktop": {"ports/desktop", "ports/system", "music", "picture", "base", DOOR, "assets/app_icon.h"},
    "ports/web": {"ports/web", "music", "base", DOOR},
    "ports/capture": {"ports/capture", "ports/system", "music", "picture", "base", DOOR},
    # The generators run at build time, apart from the product.
    "tools": {"tools", "base"},
}
# The programs choose the port they run on and run the show on it.
PROGRAMS = {
    "ports/desktop/main.cpp": {"show"},
    "ports/web/main.cpp": {"show"},
    "ports/capture/main.cpp": {"show"},
    # The capture's command line carries the show's cue settings.
    "ports/capture/options.h": {"show"},
    "ports/capture/options.cpp": {"show"},
}
# Libraries of the machine, and the rooms that may include each.
MACHINE = {
    "SDL": {"ports/desktop"},
    "libopenmpt/": {"music", "tools"},
    "emscripten": {"ports/web"},
    "zlib.h": {"ports/capture", "tools"},
    "ft2build.h": {"tools"},
    "freetype/": {"tools"},
    "windows.h": {"ports/desktop", "ports/system", "ports/capture"},
    "d3d9.h": {"ports/desktop"},
}
# Folders that hold no product code.
NOT_PRODUCT = {"tests", "benchmarks"}
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def allowed(rules, included):
    return any(included == rule or included.startswith(rule + "/") for rule in rules)


def room_of(name):
    """The room whose folder holds the file `name`, or None."""
    rooms = [room for room in BELOW if name.startswith(room + "/")]
    return max(rooms, key=len) if rooms else None


def product_sources(root):
    for path in sorted(root.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        top = path.relative_to(root).parts[0]
        if top in NOT_PRODUCT or top.startswith(("build", ".")):
            continue
        yield path


def check(root):
    """The report lines for every include under root that breaks the rules."""
    root = pathlib.Path(root)
    project_folders = {p.name for p in root.iterdir() if p.is_dir()}
    problems = []
    for path in product_sources(root):
        name = path.relative_to(root).as_posix()
        room = room_of(name)
        if room is None:
            problems.append(f"{name}:1: lies in a folder the layer check does not know: give it its rules")
            continue
        rules = BELOW[room] | PROGRAMS.get(name, set())
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, included = match.groups()
            if quote == "<":
                for library, rooms in MACHINE.items():
                    if included.startswith(library) and room not in rooms:
                        who = ", ".join(sorted(r + "/" for r in rooms))
                        problems.append(f"{name}:{number}: includes <{included}>: only {who} may")
                continue
            if "/" not in included or included.split("/", 1)[0] not in project_folders:
                continue  # beside the file, or not the project's
            if not allowed(rules, included):
                reach = ", ".join(sorted(r if "." in r else r + "/" for r in rules))
                problems.append(f'{name}:{number}: includes "{included}": {room}/ may include only {reach}')
    return problems


def self_test():
    """Plants includes that break the layers, and some that do not, in a tree of its own."""
    planted = {
        "base/quoted.h": "#pragma once\n",
        "picture/picture.h": '#pragma once\n#include "base/quoted.h"\n',
        "raster/fill.cpp": '#include "raster/fill.h"\n#include "picture/picture.h"\n#include "scenes/scene.h"\n',
        "raster/fill.h": "#pragma once\n",
        "engine3d/pass.cpp": '#include <cstdint>\n  #  include "raster/fill.h"\n#include <SDL.h>\n',
        "scenes/scene.h": '#pragma once\n#include "assets/pcx.h"\n#include "show/show.h"\n',
        "assets/pcx.h": "#pragma once\n",
        "show/show.cpp": '#include "platform/platform.h"\n#include "ports/desktop/live_platform.h"\n'
                         '#include "scenes/scene.h"\n#include "raster/fill.h"\n#include <windows.h>\n',
        "show/show.h": '#pragma once\n#include "music/song.h"\n',
        "platform/platform.h": '#pragma once\n#include "picture/picture.h"\n',
        "music/song.cpp": '#include <libopenmpt/libopenmpt.hpp>\n#include "platform/platform.h"\n#include <SDL.h>\n',
        "music/song.h": '#pragma once\n#include "ports/desktop/live_platform.h"\n',
        "ports/desktop/main.cpp": '#include "ports/desktop/live_platform.h"\n#include "show/show.h"\n#include "local.h"\n',
        "ports/desktop/live_platform.cpp": '#include <SDL.h>\n#include "assets/app_icon.h"\n#include "scenes/scene.h"\n'
                                           '#include "music/song.h"\n#include "ports/system/stop_signals.h"\n',
        "ports/desktop/live_platform.h": '#pragma once\n#include "platform/platform.h"\n',
        "ports/system/stop_signals.h": "#pragma once\n",
        "ports/web/web_platform.cpp": '#include <emscripten.h>\n#include "show/intro.h"\n#include "ports/desktop/trace.h"\n',
        "ports/capture/main.cpp": '#include "show/show.h"\n#include "ports/capture/outputs.h"\n',
        "ports/capture/outputs.h": '#pragma once\n#include "show/cues.h"\n',
        "ports/capture/png.cpp": '#include <zlib.h>\n#include "picture/picture.h"\n#include <windows.h>\n',
        "ports/null/null_platform.cpp": '#include "platform/platform.h"\n#include "picture/picture.h"\n#include <zlib.h>\n',
        "tools/composer/main.cpp": '#include "base/file_digest.h"\n#include "show/show.h"\n#include <libopenmpt/libopenmpt.hpp>\n',
        "gadgets/thing.cpp": "int thing;\n",
        "tests/some_test.cpp": '#include "ports/desktop/live_platform.h"\n#include <SDL.h>\n',
        "benchmarks/some_bench.cpp": '#include "music/song.h"\n',
    }
    expected = [
        'engine3d/pass.cpp:3: includes <SDL.h>',
        'gadgets/thing.cpp:1: lies in a folder the layer check does not know',
        'music/song.cpp:3: includes <SDL.h>',
        'music/song.h:2: includes "ports/desktop/live_platform.h"',
        'ports/capture/outputs.h:2: includes "show/cues.h"',
        'ports/null/null_platform.cpp:2: includes "picture/picture.h"',
        'ports/null/null_platform.cpp:3: includes <zlib.h>',
        'ports/desktop/live_platform.cpp:3: includes "scenes/scene.h"',
        'ports/web/web_platform.cpp:2: includes "show/intro.h"',
        'ports/web/web_platform.cpp:3: includes "ports/desktop/trace.h"',
        'raster/fill.cpp:3: includes "scenes/scene.h"',
        'scenes/scene.h:3: includes "show/show.h"',
        'show/show.cpp:2: includes "ports/desktop/live_platform.h"',
        'show/show.cpp:4: includes "raster/fill.h"',
        'show/show.cpp:5: includes <windows.h>',
        'show/show.h:2: includes "music/song.h"',
        'tools/composer/main.cpp:2: includes "show/show.h"',
    ]
    with tempfile.TemporaryDirectory() as folder:
        for name, text in planted.items():
            path = pathlib.Path(folder) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        problems = check(folder)
    found = [e for e in expected if any(p.startswith(e) for p in problems)]
    if len(problems) != len(expected) or len(found) != len(expected):
        print("the planted tree gave:\n  " + "\n  ".join(problems) + "\nexpected:\n  " + "\n  ".join(expected))
        return 1
    print("\n".join(problems))
    print(f"self-test: all {len(expected)} planted includes against the rules named by file and line")
    return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check(arguments[0])
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) or source(s) against the layers", file=sys.stderr)
        return 1
    print("every include runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
