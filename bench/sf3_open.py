#!/usr/bin/env python3
"""What opening a song costs with a SoundFont 3 file against the same content uncompressed.

    bench/sf3_open.py [--kobla PATH] [--sf3 FILE] [--sf2 FILE] [--rounds N] [song ...]

The SF2 is the SF3's content decoded (bench/sf3_to_sf2.py makes it when --sf2 is not given; the two give
the same render, byte for byte). Each song is opened by `kobla -s FONT song -g out.wav -e END`, END one
second before the song's end: loading the instruments, the needed pass and the samples' decoding, then one
second of render and the tail, the same for both files. The two files take turns, round after round; per
song the median wall time and CPU time (user + system) of each, and the ratio SF3 / SF2.
"""
import argparse
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = "/work/shared/corpus/midi-good"
SF3 = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3"


def song_seconds(kobla, sf2, song, tmp):
    r = subprocess.run([kobla, "-s", sf2, song, "-g", os.path.join(tmp, "x.wav"), "-y", "-e999999"],
                       capture_output=True, text=True, errors="replace", cwd=tmp)
    m = re.search(r"\(\s*(\d+):(\d+):(\d+) long\)", r.stdout + r.stderr)
    return int(m.group(1)) * 60 + int(m.group(2)) if m else None


def one_open(kobla, font, song, end, tmp):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    r = subprocess.run([kobla, "-s", font, song, "-g", os.path.join(tmp, "o.wav"), "-y", "-m44100",
                        "-e%d" % end], capture_output=True, cwd=tmp)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode != 0:
        sys.exit("failed: %s %s" % (font, song))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kobla", default=os.path.join(ROOT, "build", "rel", "kobla"))
    ap.add_argument("--sf3", default=SF3)
    ap.add_argument("--sf2", help="the SF3's content as SF2 (default: made in a temporary folder)")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("songs", nargs="*")
    args = ap.parse_args()
    kobla = os.path.abspath(args.kobla)
    songs = args.songs or sorted(os.path.join(CORPUS, f) for f in os.listdir(CORPUS)
                                 if f.endswith((".mid", ".kar")) and f != "crimson_default.mid")
    with tempfile.TemporaryDirectory() as tmp:
        sf2 = args.sf2
        if not sf2:
            sf2 = os.path.join(tmp, "decoded.sf2")
            subprocess.run([os.path.join(HERE, "sf3_to_sf2.py"), args.sf3, sf2], check=True)
        print("%-40s %9s %9s %9s %9s %7s %7s" % ("song", "SF2 wall", "SF3 wall", "SF2 CPU", "SF3 CPU",
                                                 "wall x", "CPU x"))
        walls, cpus = [], []
        for song in songs:
            end = song_seconds(kobla, sf2, song, tmp)
            if end is None:
                continue
            runs = {sf2: [], args.sf3: []}
            for _ in range(args.rounds):
                for font in (sf2, args.sf3):
                    runs[font].append(one_open(kobla, font, song, max(end - 1, 0), tmp))
            w2, w3 = (statistics.median(r[0] for r in runs[f]) for f in (sf2, args.sf3))
            c2, c3 = (statistics.median(r[1] for r in runs[f]) for f in (sf2, args.sf3))
            walls.append(w3 / w2)
            cpus.append(c3 / c2)
            print("%-40s %8.3fs %8.3fs %8.3fs %8.3fs %7.2f %7.2f" % (os.path.basename(song)[:40], w2, w3, c2, c3,
                                                                   w3 / w2, c3 / c2))
        if walls:
            print("SF3 / SF2 wall time: median %.2f, max %.2f; CPU time: median %.2f, max %.2f"
                  % (statistics.median(walls), max(walls), statistics.median(cpus), max(cpus)))


if __name__ == "__main__":
    main()
