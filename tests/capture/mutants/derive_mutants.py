#!/usr/bin/env python3
"""Derives the stored mutants in this folder from the project's own songs.

The seeds are the fixture XM module, the MOD and S3M songs the format tests'
writers make, and a small IT song written here; each is mutated the way the
mutation campaign (../mutation_campaign.py) mutates real modules, and the
capture is run on every mutant. Mutants the capture refused, a few for each
refusal it gave, are kept with their outcome in expected.tsv: the file, the
exit status and the line on standard error after the quoted file name.

Usage: derive_mutants.py CAPTURE FIXTURE.xm SONG.mod SONG.s3m
Run by hand; it rewrites this folder's mutants and expected.tsv.
"""
import random
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from mutation_campaign import mutate  # noqa: E402

HERE = Path(__file__).resolve().parent
PER_FORMAT = 9


def own_it():
    """An IT song of one pattern with a note of one short sample."""
    ordnum, smpnum, patnum = 2, 1, 1
    header = bytearray(0xC0)
    header[0:4] = b"IMPM"
    header[4:10] = b"zelkar"
    struct.pack_into("<8H", header, 0x20, ordnum, 0, smpnum, patnum, 0x0214, 0x0214, 0x0009, 0)
    header[0x30:0x36] = bytes([128, 48, 6, 125, 128, 0])
    for channel in range(64):
        header[0x40 + channel] = 32
        header[0x80 + channel] = 64
    orders = bytes([0, 255])
    sample_at = 0xC0 + ordnum + 4 * smpnum + 4 * patnum
    pattern_at = sample_at + 0x50
    rows = bytes([0x81, 0x03, 60, 1, 0]) + bytes(63)  # channel 1: C-5 of sample 1; then 63 empty rows
    pattern = struct.pack("<HH4x", len(rows), 64) + rows
    data_at = pattern_at + len(pattern)
    wave = bytes((16 if (i // 16) % 2 else 240) for i in range(256))  # a square wave, signed 8-bit
    sample = bytearray(0x50)
    sample[0:4] = b"IMPS"
    sample[0x11], sample[0x12], sample[0x13], sample[0x2E] = 64, 0x11, 64, 1  # looped, signed
    struct.pack_into("<IIIII", sample, 0x30, len(wave), 0, len(wave), 8363, 0)
    struct.pack_into("<I", sample, 0x48, data_at)
    return bytes(header) + orders + struct.pack("<II", sample_at, pattern_at) + bytes(sample) + pattern + wave


def main():
    capture, xm, mod, s3m = sys.argv[1:5]
    seeds = [("xm", Path(xm).read_bytes()), ("mod", Path(mod).read_bytes()), ("s3m", Path(s3m).read_bytes()),
             ("it", own_it())]
    for old in HERE.glob("mutant-*"):
        old.unlink()
    rows = []
    with tempfile.TemporaryDirectory() as work:
        for kind, seed in seeds:
            rng = random.Random("zelkar-" + kind)
            kept, seen = 0, {}
            for attempt in range(800):
                if kept == PER_FORMAT:
                    break
                _, data = mutate(rng, kind, seed)
                module = Path(work) / f"candidate.{kind}"
                module.write_bytes(data)
                run = subprocess.run([capture, "--module", str(module), "--out", str(Path(work) / "out"),
                                      "--seconds", "0.1", "--refresh", "10"], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
                err = run.stderr.decode("utf-8", "replace")
                prefix = f"zelkar-capture: '{module}'"
                if run.returncode != 1 or not err.startswith(prefix) or err.count("\n") != 1:
                    subprocess.run(["rm", "-rf", str(Path(work) / "out")])
                    continue
                reason = err[len(prefix):].rstrip("\n")
                # A few of each reason, so that the slice covers as many as the mutants reached.
                if seen.get(reason, 0) >= 6:
                    continue
                seen[reason] = seen.get(reason, 0) + 1
                kept += 1
                name = f"mutant-{kind}-{kept:02d}.{kind}"
                (HERE / name).write_bytes(data)
                rows.append(f"{name}\t1\t{reason}")
    (HERE / "expected.tsv").write_text("".join(row + "\n" for row in rows))
    print("\n".join(rows))


if __name__ == "__main__":
    main()
