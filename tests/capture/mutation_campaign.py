#!/usr/bin/env python3
"""Mutation campaign against zelkar-capture, run by hand (it is slow).

Real modules (MOD, XM, S3M, IT) come from Debian's game data packages, fetched
at run time with `apt-get download` and unpacked with `dpkg-deb -x` into the
work folder (never installed, never kept in the repository). Each is mutated
many ways (bytes flipped, counts and sizes set to their extremes, cut short,
pieces repeated) and every mutant is captured for a couple of seconds of song.
A mutant passes when the capture plays it (exit 0) or refuses it with one line
on standard error and exit 1, leaving no output folder; a crash, a sanitizer
report, a hang (killed after the time limit), or anything left behind fails.
Mutants that were refused are kept in WORK/refused/ with their message, to
choose stored cases from.

Usage: mutation_campaign.py CAPTURE WORK [--mutants N] [--seed S] [--seconds S]
Run it with `nice -n 19` on a shared machine; a sanitizer build is the one to use.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
from pathlib import Path

PACKAGES = ["tecnoballz-data", "biniax2-data", "pingus-data", "powermanga-data"]


def kind_of(data):
    if data[:17] == b"Extended Module: ":
        return "xm"
    if data[:4] == b"IMPM":
        return "it"
    if len(data) > 48 and data[44:48] == b"SCRM":
        return "s3m"
    if len(data) > 1084 and data[1080:1084] in (b"M.K.", b"M!K!", b"4CHN", b"6CHN", b"8CHN", b"FLT4"):
        return "mod"
    return None


def fetch_seeds(work):
    debs = work / "debs"
    tree = work / "tree"
    debs.mkdir(parents=True, exist_ok=True)
    tree.mkdir(parents=True, exist_ok=True)
    for package in PACKAGES:
        if not any(debs.glob(package + "_*.deb")):
            subprocess.run(["apt-get", "download", package], cwd=debs, check=True, stdout=subprocess.DEVNULL)
    for deb in debs.glob("*.deb"):
        subprocess.run(["dpkg-deb", "-x", str(deb), str(tree)], check=True)
    seeds = []
    for path in sorted(tree.rglob("*")):
        if path.is_file() and not path.is_symlink() and 1024 < path.stat().st_size < 4 << 20:
            data = path.read_bytes()
            kind = kind_of(data)
            if kind:
                seeds.append((path, kind, data))
    return seeds


# Fields worth pushing to their extremes: (offset, width) in the main header.
HEADER_FIELDS = {
    "xm": [(60, 4), (64, 2), (66, 2), (68, 2), (70, 2), (72, 2), (74, 2), (76, 2), (78, 2)],
    "it": [(0x20, 2), (0x22, 2), (0x24, 2), (0x26, 2), (0x28, 2), (0x2A, 2), (0x2C, 2), (0x30, 1), (0x32, 1),
           (0x36, 2), (0x38, 4)],
    "s3m": [(0x20, 2), (0x22, 2), (0x24, 2), (0x26, 2), (0x28, 2), (0x2A, 2), (0x31, 1), (0x32, 1)],
    "mod": [(20 + 30 * i + 22, 2) for i in range(31)] + [(20 + 30 * i + 26, 2) for i in range(31)] + [(950, 1)],
}
EXTREMES = [0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF]


def put(data, offset, width, value):
    if offset + width <= len(data):
        data[offset:offset + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "little")


def mutate(rng, kind, seed):
    data = bytearray(seed)
    how = rng.choice(["flip", "field", "field", "cut", "repeat", "fill", "pointer"])
    if how == "flip":
        for _ in range(rng.randint(1, 32)):
            data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
    elif how == "field":
        for _ in range(rng.randint(1, 3)):
            offset, width = rng.choice(HEADER_FIELDS[kind])
            put(data, offset, width, rng.choice(EXTREMES))
    elif how == "cut":
        del data[rng.randrange(16, len(data)):]
    elif how == "repeat":
        start = rng.randrange(len(data))
        piece = data[start:start + rng.randint(1, 4096)]
        at = rng.randrange(len(data))
        data[at:at] = piece * rng.randint(1, 8)
    elif how == "fill":
        start = rng.randrange(len(data))
        data[start:start + rng.randint(1, 512)] = bytes([rng.choice([0, 0xFF])]) * len(data[start:start + 512])
    else:  # a 32-bit value anywhere in the first kilobytes, where the offsets and sizes are
        offset = rng.randrange(min(len(data) - 4, 8192))
        put(data, offset, 4, rng.choice(EXTREMES + [len(data), len(data) + 1, rng.getrandbits(32)]))
    return how, bytes(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("capture")
    parser.add_argument("work", type=Path)
    parser.add_argument("--mutants", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=22)
    parser.add_argument("--seconds", default="2")
    args = parser.parse_args()
    work = args.work.resolve()
    seeds = fetch_seeds(work)
    if not seeds:
        sys.exit("no seed modules found")
    kinds = {}
    for _, kind, _ in seeds:
        kinds[kind] = kinds.get(kind, 0) + 1
    print("seeds:", len(seeds), kinds, flush=True)

    rng = random.Random(args.seed)
    mutants = work / "mutants"
    refused = work / "refused"
    for folder in (mutants, refused):
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=0", UBSAN_OPTIONS="print_stacktrace=1")
    tally = {}
    failures = []
    results = open(work / "results.tsv", "w")
    for n in range(args.mutants):
        seed_path, kind, seed = seeds[n % len(seeds)]
        how, data = mutate(rng, kind, seed)
        module = mutants / f"m{n:05d}.{kind}"
        module.write_bytes(data)
        out = work / "out"
        shutil.rmtree(out, ignore_errors=True)
        try:
            run = subprocess.run([args.capture, "--module", str(module), "--out", str(out), "--seconds",
                                  args.seconds, "--refresh", "10"], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, timeout=300)
            status, err = run.returncode, run.stderr.decode("utf-8", "replace")
        except subprocess.TimeoutExpired as hang:
            status, err = "hang", (hang.stderr or b"").decode("utf-8", "replace")
        lines = err.count("\n")
        if status == 0:
            verdict = "played"
        elif status == 1 and lines == 1 and err.startswith("zelkar-capture: ") and not out.exists():
            verdict = "refused"
        else:
            verdict = "FAILED"
        if "Sanitizer" in err or "runtime error" in err:
            verdict = "FAILED"
        tally[verdict] = tally.get(verdict, 0) + 1
        results.write(f"{module.name}\t{seed_path.name}\t{how}\t{status}\t{verdict}\t{err.strip()[:300]!r}\n")
        results.flush()
        if verdict == "refused":
            shutil.copy(module, refused / module.name)
            (refused / (module.name + ".err")).write_text(err)
        if verdict == "FAILED":
            failures.append(module.name)
            shutil.copy(module, refused / ("FAILED-" + module.name))
        else:
            module.unlink()
        if (n + 1) % 100 == 0:
            print(n + 1, tally, flush=True)
    shutil.rmtree(work / "out", ignore_errors=True)
    print("done:", args.mutants, "mutants", tally, "failures:", failures, flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
