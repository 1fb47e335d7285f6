#!/usr/bin/env python3
"""Checks that the product's layers include only downward.

    shell -> scenes -> engine3d -> raster -> picture, the assets beside the
    raster; platform/ knows only its door (platform/platform.h), the picture
    and the window's icon, and is the only place that includes SDL2,
    libopenmpt or emscripten.

Every #include line of every source under those folders is read; an include
that runs back up (or sideways past the door) is reported as FILE:LINE and the
check fails.

Usage: check_layers.py ROOT          check the sources under ROOT
       check_layers.py --self-test   check a small planted tree and the report
"""
import pathlib
import re
import sys
import tempfile

# What each folder's sources may include, by folder ("raster") or by file
# ("platform/platform.h").
BELOW = {
    "picture": {"picture"},
    "raster": {"raster", "picture"},
    "assets": {"assets", "picture"},
    "engine3d": {"engine3d", "raster", "picture"},
    "scenes": {"scenes", "engine3d", "raster", "assets", "picture"},
    "shell": {"shell", "scenes", "engine3d", "raster", "assets", "picture", "platform/platform.h"},
    # The window's icon comes from the built-in pictures.
    "platform": {"platform", "picture", "assets/app_icon.h"},
}
# The programs themselves choose the port they run on.
PROGRAMS = {"shell/main.cpp": {"platform"}}
# Libraries of the machine, reached through the platform only.
MACHINE = ("SDL", "libopenmpt/", "emscripten")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def allowed(rules, included):
    return included in rules or included.split("/", 1)[0] in rules


def check(root):
    """The report lines for every include under root that breaks the layers."""
    root = pathlib.Path(root)
    project_folders = {p.name for p in root.iterdir() if p.is_dir()}
    problems = []
    for folder in sorted(BELOW):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            name = path.relative_to(root).as_posix()
            rules = BELOW[folder] | PROGRAMS.get(name, set())
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, start=1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quote, included = match.groups()
                if quote == "<":
                    if folder != "platform" and included.startswith(MACHINE):
                        problems.append(f"{name}:{number}: includes <{included}>: only platform/ talks to the machine")
                    continue
                if "/" not in included or included.split("/", 1)[0] not in project_folders:
                    continue  # beside the file, or not the project's
                if not allowed(rules, included):
                    reach = ", ".join(sorted(r if "." in r else r + "/" for r in rules))
                    problems.append(f'{name}:{number}: includes "{included}": {folder}/ may include only {reach}')
    return problems


def self_test():
    """Plants includes that break the layers, and some that do not, in a tree of its own."""
    planted = {
        "picture/picture.h": "#pragma once\n",
        "raster/fill.cpp": '#include "raster/fill.h"\n#include "picture/picture.h"\n#include "scenes/scene.h"\n',
        "raster/fill.h": "#pragma once\n",
        "engine3d/pass.cpp": '#include <cstdint>\n  #  include "raster/fill.h"\n#include <SDL.h>\n',
        "scenes/scene.h": '#pragma once\n#include "assets/pcx.h"\n#include "shell/show.h"\n',
        "assets/pcx.h": "#pragma once\n",
        "shell/show.cpp": '#include "platform/platform.h"\n#include "platform/live_platform.h"\n',
        "shell/main.cpp": '#include "platform/live_platform.h"\n#include "local.h"\n',
        "platform/platform.h": "#pragma once\n",
        "platform/live_platform.cpp": '#include <SDL.h>\n#include "assets/app_icon.h"\n#include "scenes/scene.h"\n',
        "tools/tool.cpp": '#include "shell/show.h"\n',
    }
    expected = [
        'engine3d/pass.cpp:3: includes <SDL.h>: only platform/ talks to the machine',
        'platform/live_platform.cpp:3: includes "scenes/scene.h"',
        'raster/fill.cpp:3: includes "scenes/scene.h"',
        'scenes/scene.h:3: includes "shell/show.h"',
        'shell/show.cpp:2: includes "platform/live_platform.h"',
    ]
    with tempfile.TemporaryDirectory() as folder:
        for name, text in planted.items():
            path = pathlib.Path(folder) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        problems = check(folder)
    found = [p for p in problems if any(p.startswith(e) for e in expected)]
    if len(problems) != len(expected) or len(found) != len(expected):
        print("the planted tree gave:\n  " + "\n  ".join(problems) + "\nexpected:\n  " + "\n  ".join(expected))
        return 1
    print("\n".join(problems))
    print(f"self-test: all {len(expected)} planted upward includes named by file and line")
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
        print(f"{len(problems)} include(s) run against the layers", file=sys.stderr)
        return 1
    print("every include runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
