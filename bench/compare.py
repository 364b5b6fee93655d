#!/usr/bin/env python3
"""Renders MIDI files with kobla, FluidSynth and TiMidity++ and compares CPU time and peak memory.

    bench/compare.py [--sf2 FILE] [--rounds N] [--kobla PATH] [--before PATH] [--polyphony N]
                     [--peers fluidsynth,timidity] [--progress FILE] [MIDI files or folders ...]

Defaults: the songs of ../shared/corpus/midi-good/, TimGM6mb.sf2, 3 rounds, build/release/kobla, 64 voices
for every program (kobla's through a KOBLA.CFG of one line, `channels = N`, when --polyphony is given).
--before adds another kobla build ("before") to the turns, for the speed of one build against another.
Renders are interleaved (kobla, fluidsynth, timidity, kobla, ...) so that a slow phase of the machine
hits every program alike. Each render runs under /usr/bin/time -v; the figures are the median over rounds.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PEERS_PACKAGES = ["fluidsynth", "timidity", "time", "timgm6mb-soundfont"]


def ensure_packages():
    missing = [p for p in PEERS_PACKAGES
               if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True)
               .stdout.find("install ok installed") < 0]
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit("Missing packages. Run as root:\n  apt-get install " + " ".join(missing))
    subprocess.run(["apt-get", "update", "-qq"], check=True)
    subprocess.run(["apt-get", "install", "-y", "-qq"] + missing, check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def measure(cmd):
    """Runs cmd under /usr/bin/time -v; returns (cpu seconds, peak RSS in MiB) or None on failure."""
    # The peers echo song texts (copyright lines in Latin-1 and the like) that are not UTF-8.
    r = subprocess.run(["/usr/bin/time", "-v"] + cmd, capture_output=True, text=True, errors="replace")
    if r.returncode != 0:
        sys.stderr.write("failed (%d): %s\n%s\n" % (r.returncode, " ".join(cmd), r.stderr[-800:]))
        return None
    user = float(re.search(r"User time \(seconds\): ([\d.]+)", r.stderr).group(1))
    system = float(re.search(r"System time \(seconds\): ([\d.]+)", r.stderr).group(1))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))
    return user + system, rss / 1024.0


def wav_seconds(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


def collect(paths):
    files = []
    for p in paths:
        if os.path.isdir(p):
            files += sorted(os.path.join(p, f) for f in os.listdir(p) if f.lower().endswith((".mid", ".kar")))
        else:
            files.append(p)
    return files


def table(results, files, programs, out):
    """Prints the table of the medians so far to the stream out."""
    def med(name, mid, i):
        runs = results[name].get(mid)
        return statistics.median(r[i] for r in runs) if runs else None

    peers = [n for n in programs if n != "kobla"]
    print("| file | " + " | ".join("%s CPU s | %s x RT | %s MiB" % (n, n, n) for n in programs) + " | " +
          " | ".join("kobla/%s speed" % p for p in peers) + " |", file=out)
    print("|---" * (1 + 3 * len(programs) + len(peers)) + "|", file=out)
    totals = {n: [0.0, 0.0, 0.0] for n in programs}  # cpu, audio, peak rss
    skipped = []
    for mid in files:
        row = [os.path.basename(mid)]
        rt = {}
        # Totals only over songs that every program rendered, or a refused song would count for the peers
        # and not for the one that refused it.
        complete = all(results[n].get(mid) for n in programs)
        if not complete:
            skipped.append(os.path.basename(mid))
        for n in programs:
            cpu, rss, secs = med(n, mid, 0), med(n, mid, 1), med(n, mid, 2)
            if cpu is None:
                row += ["-", "-", "-"]
                continue
            # Each program is credited with the audio it actually wrote (songs plus their tails).
            rt[n] = secs / cpu if cpu > 0 else float("inf")
            if complete:
                totals[n][0] += cpu
                totals[n][1] += secs
                totals[n][2] = max(totals[n][2], rss)
            row += ["%.2f" % cpu, "%.1f" % rt[n], "%.1f" % rss]
        for peer in peers:
            row.append("%.2f" % (rt["kobla"] / rt[peer]) if "kobla" in rt and peer in rt else "-")
        print("| " + " | ".join(row) + " |", file=out)
    row = ["**total**"]
    rt = {}
    for n in programs:
        cpu, secs, rss = totals[n]
        rt[n] = secs / cpu if cpu > 0 else 0.0
        row += ["%.2f" % cpu, "%.1f" % rt[n], "%.1f" % rss]
    for peer in peers:
        row.append("%.2f" % (rt["kobla"] / rt[peer]) if rt.get(peer) else "-")
    print("| " + " | ".join(row) + " |", file=out)
    print(file=out)
    print("Audio seconds in the total: " + ", ".join("%s %.1f" % (n, totals[n][1]) for n in programs) + ".",
          file=out)
    if skipped:
        print("Left out of the total (not rendered by every program): " + ", ".join(skipped) + ".", file=out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sf2", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--kobla", default=os.path.join(ROOT, "build", "release", "kobla"))
    ap.add_argument("--rate", type=int, default=44100)
    ap.add_argument("--before", help="another kobla build to take turns with (\"before\")")
    ap.add_argument("--polyphony", type=int, help="voices of every program (default 64, kobla's default)")
    ap.add_argument("--peers", default="fluidsynth,timidity", help="comma-separated: fluidsynth, timidity")
    ap.add_argument("--progress", help="rewrite this file with the table so far after every song")
    ap.add_argument("files", nargs="*", default=[os.path.join(ROOT, "..", "shared", "corpus", "midi-good")])
    args = ap.parse_args()
    ensure_packages()
    if not os.path.exists(args.kobla):
        sys.exit("%s not found: build it first (./run.sh builds build/release/kobla)" % args.kobla)
    files = collect(args.files)
    if not files:
        sys.exit("no MIDI files given")

    tmp = tempfile.mkdtemp(prefix="kobla-compare-")
    cfg = os.path.join(tmp, "timidity.cfg")
    with open(cfg, "w") as f:
        f.write("soundfont %s\n" % args.sf2)
    out = os.path.join(tmp, "out.wav")
    voices = args.polyphony or 64
    kobla_opts = []
    if args.polyphony:
        kobla_cfg = os.path.join(tmp, "KOBLA.CFG")
        with open(kobla_cfg, "w") as f:
            f.write("channels = %d\n" % voices)
        kobla_opts = ["-f" + kobla_cfg]

    def kobla(path):
        return lambda mid: [path] + kobla_opts + ["-s", args.sf2, mid, "-g", out, "-y", "-m%d" % args.rate]

    programs = {"kobla": kobla(args.kobla)}
    if args.before:
        programs["before"] = kobla(os.path.abspath(args.before))
    peers = {
        "fluidsynth": lambda mid: ["fluidsynth", "-ni", "-o", "synth.polyphony=%d" % voices, "-F", out, "-r",
                                   str(args.rate), args.sf2, mid],
        "timidity": lambda mid: ["timidity", "-c", cfg, "-Ow", "-o", out, "-s", str(args.rate), "-p",
                                 str(voices), mid],
    }
    for name in args.peers.split(","):
        if name:
            programs[name] = peers[name]
    results = {name: {} for name in programs}  # name -> file -> [(cpu, rss, audio seconds)]
    for rnd in range(args.rounds):
        for mid in files:
            for name, cmd in programs.items():
                if os.path.exists(out):
                    os.remove(out)
                m = measure(cmd(mid))
                if m is None or not os.path.exists(out):
                    continue
                secs = wav_seconds(out)
                if secs <= 0.0:
                    # A program that refuses a song may still exit 0 with an empty WAV: not a render.
                    sys.stderr.write("%s wrote no audio for %s\n" % (name, os.path.basename(mid)))
                    continue
                results[name].setdefault(mid, []).append((m[0], m[1], secs))
            if args.progress:
                with open(args.progress, "w") as f:
                    f.write("Round %d of %d, up to %s:\n\n" % (rnd + 1, args.rounds, os.path.basename(mid)))
                    table(results, files, programs, f)
        sys.stderr.write("round %d of %d done\n" % (rnd + 1, args.rounds))

    table(results, files, programs, sys.stdout)
    shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
