#!/usr/bin/env python3
"""Batch rendering side by side: kobla -j N --list over a collection (the corpus repeated to at least
200 songs) against FluidSynth driven by GNU parallel, one process per file, with the same SoundFont and
cores; kobla's scaling from 1 to 8 workers; its per-song overhead after the first song; and the memory
(the PSS of the whole process tree, sampled) of 8 workers against 1.

    bench/batch_throughput.py KOBLA [--corpus DIR] [--soundfont SF2] [--songs 200] [--cores 8]
                              [--parts scaling,peers,overhead] [--workers 1,2,4,8]
"""
import argparse
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

SONG_EXTS = (".mid", ".midi", ".kar", ".rmi")


def tree_pss_kb(root):
    """The PSS of root and every process below it, in KB."""
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(pid))
        except (OSError, IndexError, ValueError):
            pass
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        todo += children.get(pid, [])
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def children_cpu_s():
    use = resource.getrusage(resource.RUSAGE_CHILDREN)
    return use.ru_utime + use.ru_stime


def timed(cmd, cpu=None, **kw):
    """Wall seconds and the highest PSS of the command's process tree (KB); with cpu (a list), the CPU
    seconds of the tree (every process it waited for) are appended to it."""
    peak = [0]
    cpu_before = children_cpu_s()
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], tree_pss_kb(proc.pid))
            done.wait(0.05)

    t = threading.Thread(target=sample)
    t.start()
    proc.wait()
    wall = time.monotonic() - start
    done.set()
    t.join()
    if cpu is not None:
        cpu.append(children_cpu_s() - cpu_before)
    return wall, peak[0]


def wav_seconds(folder):
    total = 0.0
    for root, _, files in os.walk(folder):
        for name in files:
            if name.endswith(".wav"):
                size = os.path.getsize(os.path.join(root, name))
                total += max(0, size - 44) / (4 * 44100)
    return total


def tiny_song(path):
    """An eighth-note song that renders to an empty WAV (as a single render of it does): its time is the
    per-song cost alone."""
    track = bytes([0, 0x90, 60, 100, 24, 0x80, 60, 0, 0, 0xFF, 0x2F, 0])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track)) + track)


def kobla_run(kobla, sf2, listing, out, jobs, cpu=None):
    shutil.rmtree(out, ignore_errors=True)
    return timed([kobla, "-s", sf2, "-j", str(jobs), "--list", listing, "-g", out + "/", "-y"], cpu)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("kobla")
    ap.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus", "midi-good"))
    ap.add_argument("--soundfont", default="/usr/share/sounds/sf2/FluidR3_GM.sf2")
    ap.add_argument("--songs", type=int, default=200)
    ap.add_argument("--cores", type=int, default=8)
    ap.add_argument("--parts", default="scaling,peers,overhead", help="which measurements, comma-separated")
    ap.add_argument("--workers", default="1,2,4,8", help="the worker counts of the scaling, the first the base")
    a = ap.parse_args()
    parts = set(a.parts.split(","))
    kobla = os.path.abspath(a.kobla)
    songs = sorted(os.path.join(r, n) for r, _, fs in os.walk(a.corpus) for n in fs if n.lower().endswith(SONG_EXTS))
    work = tempfile.mkdtemp(prefix="kobla-batch-")
    try:
        listing = os.path.join(work, "list.txt")
        copies = -(-a.songs // len(songs))
        with open(listing, "w") as f:
            for k in range(copies):
                for s in songs:
                    f.write(f"{s}\tcopy{k}/{os.path.splitext(os.path.basename(s))[0]}\n")
        n = copies * len(songs)
        print(f"{n} songs ({len(songs)} of {a.corpus} x {copies}), {a.soundfont}, load {os.getloadavg()[0]:.1f}"
              f" on {os.cpu_count()} cores")

        kobla_rate = None
        if "scaling" in parts:
            print("\n| workers | wall s | CPU s | audio h | h of audio / min | speed-up | vs linear | peak PSS MB"
                  " | load |")
            print("|---|---|---|---|---|---|---|---|---|")
            base = None
            counts = [int(w) for w in a.workers.split(",")]
            for jobs in counts:
                out = os.path.join(work, "kobla")
                cpu = []
                wall, pss = kobla_run(kobla, a.soundfont, listing, out, jobs, cpu)
                hours = wav_seconds(out) / 3600
                rate = hours / (wall / 60)
                base = base or rate
                if jobs == a.cores:
                    kobla_rate = rate
                print(f"| {jobs} | {wall:.1f} | {cpu[0]:.1f} | {hours:.2f} | {rate:.2f} | {rate / base:.2f} |"
                      f" {rate / base / (jobs / counts[0]):.2f} | {pss / 1024:.0f} | {os.getloadavg()[0]:.1f} |", flush=True)

        if "peers" in parts:
            if kobla_rate is None:
                out = os.path.join(work, "kobla")
                wall, _ = kobla_run(kobla, a.soundfont, listing, out, a.cores)
                kobla_rate = wav_seconds(out) / 3600 / (wall / 60)
            out = os.path.join(work, "fluid")
            os.makedirs(out)
            wall, _ = timed(["parallel", "--will-cite", "-j", str(a.cores), "--colsep", "\t", "fluidsynth", "-ni",
                             "-q", "-r", "44100", "-F", out + "/{#}.wav", a.soundfont, "{1}", "::::", listing])
            fluid_rate = wav_seconds(out) / 3600 / (wall / 60)
            out = os.path.join(work, "single")
            os.makedirs(out)
            wall, _ = timed(["parallel", "--will-cite", "-j", str(a.cores), "--colsep", "\t", kobla, "-s",
                             a.soundfont, "{1}", "-g", out + "/{#}.wav", "-y", "::::", listing])
            single_rate = wav_seconds(out) / 3600 / (wall / 60)
            print(f"\n| {a.cores} cores | h of audio / min | vs FluidSynth |\n|---|---|---|")
            print(f"| FluidSynth, GNU parallel, a process per file | {fluid_rate:.2f} | 1.00 |")
            print(f"| kobla, GNU parallel, a process per file | {single_rate:.2f} | {single_rate / fluid_rate:.2f} |")
            print(f"| kobla -j {a.cores} --list | {kobla_rate:.2f} | {kobla_rate / fluid_rate:.2f} |", flush=True)

        if "overhead" in parts:
            tiny = os.path.join(work, "tiny.mid")
            tiny_song(tiny)
            lists = {}
            for count in (1, 201):
                lists[count] = os.path.join(work, f"tiny{count}.txt")
                with open(lists[count], "w") as f:
                    f.writelines(f"{tiny}\tt{i}\n" for i in range(count))
            walls = {c: min(kobla_run(kobla, a.soundfont, lists[c], os.path.join(work, "tiny"), 1)[0]
                            for _ in range(3)) for c in lists}
            print(f"\nper-song cost after the first (-j 1, a song that renders no frames, best of 3):"
                  f" {(walls[201] - walls[1]) / 200 * 1000:.1f} ms; the first song's run: {walls[1] * 1000:.0f} ms")
        print(f"load at the end {os.getloadavg()[0]:.1f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
