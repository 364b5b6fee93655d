#!/usr/bin/env python3
"""CPU time (user + system) of record mode's outputs: the same songs rendered to a 16-bit WAV and to FLAC,
and a two-pass render to a loudness (--loudness -16LUFS) against a single pass.

    bench/render_outputs.py [--kobla PATH] [--rounds N] [--sf2 FILE] [MIDI files ...]

Defaults: build/release/kobla, 3 rounds, the program's own instruments, four songs of midi-good/ in
$KOBLA_CORPUS_DIR (else ../shared/corpus/). Renders are interleaved (wav, flac, two-pass, wav, ...) round after round, so
that a slow phase of the shared machine hits each kind alike; each figure is the lowest CPU time of its
rounds (the run least disturbed by other jobs). The two-pass render's measuring copy is a child that the
program waits for, so its time is in the children's time counted here.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# KOBLA_CORPUS_DIR as the test command takes it, else the corpus beside the checkout.
CORPUS = os.path.join(os.environ.get("KOBLA_CORPUS_DIR") or os.path.join(ROOT, "..", "shared", "corpus"),
                      "midi-good")
SONGS = ["playmidi_jazz.mid", "simutrans_40-alternative.mid", "dmidiplayer_haendel_hallelujah.mid",
         "yoshimi_Out_There.mid"]
KINDS = [("wav", "out.wav", []), ("flac", "out.flac", []), ("two-pass", "out.wav", ["--loudness", "-16LUFS"])]
TARGETS = {"flac": 1.25, "two-pass": 2.1}  # at most this times the 16-bit WAV's CPU time


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def cpu_of(cmd):
    before = children_cpu()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
    if r.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (r.returncode, " ".join(cmd), r.stderr[-800:]))
    return children_cpu() - before


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kobla", default=os.path.join(ROOT, "build", "release", "kobla"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--sf2", help="render with this SoundFont instead of the definition file")
    ap.add_argument("songs", nargs="*")
    args = ap.parse_args()
    songs = args.songs or [os.path.join(CORPUS, s) for s in SONGS]
    extra = ["-s", args.sf2] if args.sf2 else []
    best = {}  # (song, kind) -> lowest CPU seconds
    with tempfile.TemporaryDirectory(prefix="kobla-outputs.") as tmp:
        for _ in range(args.rounds):
            for song in songs:
                for kind, name, options in KINDS:
                    cmd = [args.kobla] + extra + [song, "-g", os.path.join(tmp, name), "-y"] + options
                    t = cpu_of(cmd)
                    key = (song, kind)
                    best[key] = min(best.get(key, t), t)
    print("%-40s %9s %9s %9s %7s %9s" % ("song", "wav s", "flac s", "2-pass s", "flac", "2-pass"))
    totals = {kind: 0.0 for kind, _, _ in KINDS}
    for song in songs:
        t = {kind: best[(song, kind)] for kind, _, _ in KINDS}
        for kind in totals:
            totals[kind] += t[kind]
        print("%-40s %9.2f %9.2f %9.2f %6.2fx %8.2fx" % (os.path.basename(song)[:40], t["wav"], t["flac"],
                                                         t["two-pass"], t["flac"] / t["wav"],
                                                         t["two-pass"] / t["wav"]))
    print("%-40s %9.2f %9.2f %9.2f %6.2fx %8.2fx" % ("total", totals["wav"], totals["flac"], totals["two-pass"],
                                                     totals["flac"] / totals["wav"],
                                                     totals["two-pass"] / totals["wav"]))
    failed = False
    for kind, limit in TARGETS.items():
        ratio = totals[kind] / totals["wav"]
        ok = ratio <= limit
        failed |= not ok
        print("%s: %.2f times the 16-bit WAV (target at most %.2f): %s" % (kind, ratio, limit,
                                                                          "met" if ok else "NOT met"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
