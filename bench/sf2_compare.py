#!/usr/bin/env python3
"""Compares kobla's SoundFont playback with FluidSynth's, the reference users compare with.

    bench/sf2_compare.py [--sf2 FILE ...] [--kobla PATH] [--polyphony N] [--songs N] [--seconds S]
                         [--corpus DIR] [--sections programs,sweep,drums,songs]

For each SoundFont (default: Debian's TimGM6mb.sf2 and FluidR3_GM.sf2) both programs render:
  - every General MIDI program playing a chord (C4 E4 G4, velocity 100, one second, then one second of
    release), programs one after another in one song, reverb and chorus sends at 0;
  - every drum key of kit 0 (35..81), one after another;
  - a velocity sweep: every General MIDI program playing the same chord at velocities 16, 32, 64, 96 and
    127 (0.6 s held in slots of 1 s);
  - the songs of ../shared/corpus/midi-good/ (the first --seconds seconds of each).
Reported: per program the level difference kobla - FluidSynth in dB, the programs further than 6 dB from
the median difference, silent programs; per drum key the same, and the whole kit's left/right balance;
per sweep velocity the median over programs of the level difference, relative to that at velocity 127 (how
far kobla's velocity curve is from FluidSynth's);
per song the correlation of the loudness envelopes (RMS in dB per 50 ms, each floored 60 dB below its own
loudest frame), of the long-term spectra
(24 log-spaced bands, 100 Hz..20 kHz, dB) and the stereo width (side/mid energy) of kobla relative to
FluidSynth's.

Pure standard library: the WAV files are read with the wave and array modules.
"""
import argparse
import array
import cmath
import math
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SF2_DIR = "/usr/share/sounds/sf2"
DEFAULT_SF2 = [os.path.join(SF2_DIR, "TimGM6mb.sf2"), os.path.join(SF2_DIR, "FluidR3_GM.sf2")]
CORPUS = os.path.join(ROOT, "..", "shared", "corpus", "midi-good")
if not os.path.isdir(CORPUS):
    CORPUS = "/work/shared/corpus/midi-good"
SECTIONS = ("programs", "sweep", "drums", "songs")

TICKS = 480  # per quarter note; tempo 500000 us, so 960 ticks per second
PROGRAM_SLOT = 2.0  # seconds per program: one second held, one second of release
DRUM_SLOT = 1.0
DRUM_KEYS = range(35, 82)
SWEEP_VELOCITIES = (16, 32, 64, 96, 127)
SWEEP_SLOT = 1.0
SWEEP_HOLD = 0.6
SILENT_DB = -90.0
# Songs are rendered by FluidSynth at its default gain: at 1 a loud song clips (planetblupi_music009 with
# FluidR3_GM: 18 % of its samples), and a clipped reference is no reference. The single chords and drum hits
# stay at 1, clear of clipping and of the 16-bit floor.
SONG_GAIN = "0.2"


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi_file(events):
    """events: (seconds, bytes); one track, type 0."""
    data = b""
    now = 0
    for t, msg in sorted(events, key=lambda e: e[0]):
        tick = int(round(t * 960))
        data += vlq(tick - now) + msg
        now = tick
    data += vlq(0) + b"\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) + b"MTrk" + struct.pack(">I", len(data)) + data)


def dry_setup(channel):
    return [(0.0, bytes([0xB0 | channel, 91, 0])), (0.0, bytes([0xB0 | channel, 93, 0]))]


def programs_song():
    ev = dry_setup(0)
    for p in range(128):
        t = p * PROGRAM_SLOT + 0.1
        ev.append((t, bytes([0xC0, p])))
        for k in (60, 64, 67):
            ev.append((t + 0.01, bytes([0x90, k, 100])))
            ev.append((t + 1.01, bytes([0x80, k, 0])))
    return midi_file(ev)


def sweep_song():
    """Program p at velocity SWEEP_VELOCITIES[v] in slot p * len(SWEEP_VELOCITIES) + v."""
    ev = dry_setup(0)
    for p in range(128):
        for v, vel in enumerate(SWEEP_VELOCITIES):
            t = (p * len(SWEEP_VELOCITIES) + v) * SWEEP_SLOT + 0.1
            if v == 0:
                ev.append((t - 0.05, bytes([0xC0, p])))
            for k in (60, 64, 67):
                ev.append((t + 0.01, bytes([0x90, k, vel])))
                ev.append((t + 0.01 + SWEEP_HOLD, bytes([0x80, k, 0])))
    return midi_file(ev)


def compare_sweep(kob, flu):
    """Per velocity: the median over programs of kobla - FluidSynth (both sounding), and that median less
    the one at the loudest velocity."""
    n = len(SWEEP_VELOCITIES)
    medians = []
    for v in range(n):
        diffs = [kob[p * n + v][0] - flu[p * n + v][0] for p in range(128)
                 if kob[p * n + v][0] > SILENT_DB and flu[p * n + v][0] > SILENT_DB]
        medians.append(statistics.median(diffs) if diffs else float("nan"))
    top = medians[-1]
    rel = [m - top for m in medians]
    print("velocity sweep, median over programs of kobla - fluidsynth (dB), and relative to velocity %d:"
          % SWEEP_VELOCITIES[-1])
    print("  " + "  ".join("v%d %+.1f (%+.1f)" % (vel, m, r) for vel, m, r in zip(SWEEP_VELOCITIES, medians,
                                                                                  rel)))
    worst = max(abs(r) for r in rel)
    print("  largest deviation %.1f dB (target at most 1.5)" % worst)
    return rel


def drums_song():
    ev = dry_setup(9)
    for i, k in enumerate(DRUM_KEYS):
        t = i * DRUM_SLOT + 0.1
        ev.append((t, bytes([0x99, k, 100])))
        ev.append((t + 0.3, bytes([0x89, k, 0])))
    return midi_file(ev)


def render(kind, args, sf2, mid, out, gain="1"):
    if kind == "kobla":
        cmd = [args.kobla, "-s", sf2, mid, "-g", out, "-y", "-m44100"]
        if args.cfg:
            cmd.insert(1, "-f" + args.cfg)
    else:
        cmd = ["fluidsynth", "-ni", "-F", out, "-r", "44100", "-g", gain, "-o",
               "synth.polyphony=%d" % args.polyphony, sf2, mid]
    r = subprocess.run(cmd, capture_output=True, text=True, errors="replace", cwd=args.workdir)
    if r.returncode != 0 or not os.path.exists(out):
        sys.stderr.write("failed (%d): %s\n%s\n" % (r.returncode, " ".join(cmd), r.stderr[-600:]))
        return None
    return read_wav(out)


def read_wav(path):
    with wave.open(path) as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 2, path
        a = array.array("h")
        a.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        a.byteswap()
    return a  # interleaved L R


def energy(a, t0, t1, rate=44100):
    """Mean square of left and right between two times."""
    i0, i1 = int(t0 * rate) * 2, min(int(t1 * rate) * 2, len(a))
    if i1 <= i0:
        return 0.0, 0.0
    left = a[i0:i1:2]
    right = a[i0 + 1:i1:2]
    n = len(left)
    return (sum(x * x for x in left) / n, sum(x * x for x in right) / n)


def db(x):
    return 10 * math.log10(x / (32768.0 * 32768.0)) if x > 0 else -200.0


def slot_levels(a, slots, slot_len, measured=None):
    """Level of each slot from its note-on (0.1 s in) over `measured` seconds (default: 90 % of the slot)."""
    out = []
    for i in range(slots):
        t = i * slot_len + 0.1
        el, er = energy(a, t, t + (measured if measured else slot_len * 0.9))
        out.append((db((el + er) / 2), el, er))
    return out


def compare_levels(name, labels, kob, flu):
    diffs = [k[0] - f[0] for k, f in zip(kob, flu) if k[0] > SILENT_DB and f[0] > SILENT_DB]
    med = statistics.median(diffs) if diffs else 0.0
    off = []
    for lab, k, f in zip(labels, kob, flu):
        if k[0] > SILENT_DB and f[0] > SILENT_DB and abs(k[0] - f[0] - med) > 6.0:
            off.append("%s %+.1f" % (lab, k[0] - f[0] - med))
    silent = [str(lab) for lab, k, f in zip(labels, kob, flu) if k[0] <= SILENT_DB and f[0] > SILENT_DB]
    print("%s: median difference kobla - fluidsynth %+.1f dB; %d of %d more than 6 dB from it; silent in "
          "kobla only: %d" % (name, med, len(off), len(labels), len(silent)))
    if off:
        print("  off by more than 6 dB (beyond the median): " + ", ".join(off))
    if silent:
        print("  silent: " + ", ".join(silent))
    return med, len(off), len(silent)


def balance(levels):
    el = sum(x[1] for x in levels)
    er = sum(x[2] for x in levels)
    return 10 * math.log10(el / er) if el > 0 and er > 0 else float("nan")


def envelope(a, seconds, frame=0.05, rate=44100):
    """Mid-signal RMS in dB per `frame` seconds, and the side/mid energy ratio over the whole."""
    n = int(frame * rate)
    out = []
    mids = sides = 0.0
    end = min(len(a) // 2, int(seconds * rate))
    for s in range(0, end - n, n):
        left = a[2 * s:2 * (s + n):2]
        right = a[2 * s + 1:2 * (s + n):2]
        m = sum((x + y) * (x + y) for x, y in zip(left, right))
        d = sum((x - y) * (x - y) for x, y in zip(left, right))
        mids += m
        sides += d
        out.append(max(db((m / 4) / n), -120.0))
    return out, (sides / mids if mids > 0 else 0.0)


def floored(env, depth=60.0):
    """The envelope with frames more than `depth` dB below its loudest one raised to that floor. Each
    render gets a floor of its own: a fixed one would clip the quieter render's soft passages only (the
    two programs' gains differ), which no listener would call a different envelope."""
    top = max(env) if env else 0.0
    return [max(x, top - depth) for x in env]


def fft(x):
    """Radix-2 FFT of a list of complex numbers whose length is a power of two."""
    n = len(x)
    if n == 1:
        return x
    even, odd = fft(x[0::2]), fft(x[1::2])
    tw = [cmath.exp(-2j * math.pi * k / n) * odd[k] for k in range(n // 2)]
    return [even[k] + tw[k] for k in range(n // 2)] + [even[k] - tw[k] for k in range(n // 2)]


def spectrum(a, seconds, size=2048, hop=0.5, bands=24, rate=44100):
    """Long-term spectrum of the mid signal: power in `bands` log-spaced bands (100 Hz..20 kHz), in dB."""
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / size) for i in range(size)]
    power = [0.0] * bands
    end = min(len(a) // 2, int(seconds * rate)) - size
    for s in range(0, max(end, 0), int(hop * rate)):
        frame = [(a[2 * (s + i)] + a[2 * (s + i) + 1]) * window[i] for i in range(size)]
        bins = fft(frame)
        for k in range(1, size // 2):
            f = k * rate / size
            b = int(bands * math.log(f / 100.0) / math.log(200.0)) if f >= 100.0 else -1
            if 0 <= b < bands:
                power[b] += abs(bins[k]) ** 2
    return [10 * math.log10(p) if p > 0 else -100.0 for p in power]


def correlation(x, y):
    n = min(len(x), len(y))
    if n < 3:
        return float("nan")
    x, y = x[:n], y[:n]
    mx, my = sum(x) / n, sum(y) / n
    sxy = sum((a - mx) * (b - my) for a, b in zip(x, y))
    sxx = sum((a - mx) ** 2 for a in x)
    syy = sum((b - my) ** 2 for b in y)
    return sxy / math.sqrt(sxx * syy) if sxx > 0 and syy > 0 else float("nan")


def songs(args):
    if not os.path.isdir(args.corpus):
        return []
    files = sorted(f for f in os.listdir(args.corpus) if f.lower().endswith((".mid", ".kar")))
    files = [f for f in files if f != "crimson_default.mid"]  # kobla refuses its 380 tracks
    return [os.path.join(args.corpus, f) for f in files[:args.songs]]


def one_font(args, sf2, tmp):
    print("== %s (FluidSynth polyphony %d)" % (os.path.basename(sf2), args.polyphony))
    prog_mid = os.path.join(tmp, "programs.mid")
    drum_mid = os.path.join(tmp, "drums.mid")
    with open(prog_mid, "wb") as f:
        f.write(programs_song())
    with open(drum_mid, "wb") as f:
        f.write(drums_song())
    summary = {}
    kp = fp = kd = fd = None
    if "programs" in args.sections:
        kp = render("kobla", args, sf2, prog_mid, os.path.join(tmp, "kp.wav"))
        fp = render("fluidsynth", args, sf2, prog_mid, os.path.join(tmp, "fp.wav"))
    if kp and fp:
        kl, fl = slot_levels(kp, 128, PROGRAM_SLOT), slot_levels(fp, 128, PROGRAM_SLOT)
        summary["programs"] = compare_levels("programs", range(128), kl, fl)
    if "sweep" in args.sections:
        sweep_mid = os.path.join(tmp, "sweep.mid")
        with open(sweep_mid, "wb") as f:
            f.write(sweep_song())
        ks = render("kobla", args, sf2, sweep_mid, os.path.join(tmp, "kv.wav"))
        fs = render("fluidsynth", args, sf2, sweep_mid, os.path.join(tmp, "fv.wav"))
        if ks and fs:
            slots = 128 * len(SWEEP_VELOCITIES)
            summary["sweep"] = compare_sweep(slot_levels(ks, slots, SWEEP_SLOT, SWEEP_HOLD),
                                             slot_levels(fs, slots, SWEEP_SLOT, SWEEP_HOLD))
    if "drums" in args.sections:
        kd = render("kobla", args, sf2, drum_mid, os.path.join(tmp, "kd.wav"))
        fd = render("fluidsynth", args, sf2, drum_mid, os.path.join(tmp, "fd.wav"))
    if kd and fd:
        n = len(DRUM_KEYS)
        kl, fl = slot_levels(kd, n, DRUM_SLOT), slot_levels(fd, n, DRUM_SLOT)
        summary["drums"] = compare_levels("drum keys", list(DRUM_KEYS), kl, fl)
        bk, bf = balance(kl), balance(fl)
        print("drum kit left/right balance: kobla %+.1f dB, fluidsynth %+.1f dB, difference %+.1f dB"
              % (bk, bf, bk - bf))
        summary["balance"] = bk - bf
    if "songs" in args.sections:
        print("%-42s %8s %9s %12s %12s %8s" % ("song", "env corr", "spec corr", "width kobla",
                                                "width fluid", "ratio"))
    corrs, specs, ratios = [], [], []
    for song in songs(args) if "songs" in args.sections else []:
        k = render("kobla", args, sf2, song, os.path.join(tmp, "ks.wav"))
        f = render("fluidsynth", args, sf2, song, os.path.join(tmp, "fs.wav"), SONG_GAIN)
        if not k or not f:
            continue
        ek, wk = envelope(k, args.seconds)
        ef, wf = envelope(f, args.seconds)
        c = correlation(floored(ek), floored(ef))
        sc = correlation(spectrum(k, args.seconds), spectrum(f, args.seconds))
        ratio = wk / wf if wf > 0 else float("nan")
        corrs.append(c)
        specs.append(sc)
        ratios.append(ratio)
        print("%-42s %8.3f %9.3f %12.4f %12.4f %8.2f" % (os.path.basename(song)[:42], c, sc, wk, wf, ratio))
    if corrs:
        summary["songs"] = (min(corrs), min(ratios), max(ratios))
        print("songs: envelope correlation min %.3f median %.3f; spectral correlation min %.3f median %.3f; "
              "width ratio min %.2f median %.2f max %.2f"
              % (min(corrs), statistics.median(corrs), min(specs), statistics.median(specs), min(ratios),
                 statistics.median(ratios), max(ratios)))
    print_targets(summary)
    print()
    return summary


def print_targets(summary):
    """The targets: no silent program, at most 2 programs more than 6 dB from the median, the sweep within
    1.5 dB at every velocity, every song's envelope correlation at least 0.95 and width ratio in 0.66..1.5."""
    out = []
    if "programs" in summary:
        _, off, silent = summary["programs"]
        out.append("silent programs %d %s" % (silent, "ok" if silent == 0 else "FAIL"))
        out.append("programs off by 6 dB %d %s" % (off, "ok" if off <= 2 else "FAIL"))
    if "sweep" in summary:
        worst = max(abs(r) for r in summary["sweep"])
        out.append("sweep %.1f dB %s" % (worst, "ok" if worst <= 1.5 else "FAIL"))
    if "songs" in summary:
        c, lo, hi = summary["songs"]
        out.append("envelope min %.3f %s" % (c, "ok" if c >= 0.95 else "FAIL"))
        out.append("width %.2f..%.2f %s" % (lo, hi, "ok" if 0.66 <= lo and hi <= 1.5 else "FAIL"))
    print("targets: " + "; ".join(out))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sf2", action="append", help="SoundFont (repeatable)")
    ap.add_argument("--kobla", default=os.path.join(ROOT, "build", "release", "kobla"))
    ap.add_argument("--polyphony", type=int, default=256)
    ap.add_argument("--songs", type=int, default=100, help="at most this many corpus songs")
    ap.add_argument("--seconds", type=float, default=60.0, help="seconds of each song compared")
    ap.add_argument("--cfg", help="a KOBLA.CFG to run kobla with (-f; default: the one next to the program, "
                    "else its defaults)")
    ap.add_argument("--corpus", default=CORPUS, help="folder of songs (default %(default)s)")
    ap.add_argument("--sections", default=",".join(SECTIONS), help="comma-separated subset of " + ",".join(SECTIONS))
    args = ap.parse_args()
    args.sections = set(args.sections.split(","))
    args.kobla = os.path.abspath(args.kobla)
    if args.cfg:
        args.cfg = os.path.abspath(args.cfg)
    with tempfile.TemporaryDirectory() as tmp:
        args.workdir = tmp
        for sf2 in args.sf2 or DEFAULT_SF2:
            one_font(args, sf2, tmp)


if __name__ == "__main__":
    main()
