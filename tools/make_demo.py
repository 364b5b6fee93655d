#!/usr/bin/env python3
"""Writes data/demo.mid: a short original General MIDI piece (drums, bass, chords, melody).

Run from the repository root: python3 tools/make_demo.py [output]
"""
import struct
import sys

PPQ = 480
TEMPO_BPM = 108
BAR = 4 * PPQ

# Eight-bar progression, played twice; the second time the melody answers the first phrase.
CHORDS = [  # root, chord tones (MIDI keys)
    (45, [57, 60, 64]),  # Am
    (41, [57, 60, 65]),  # F
    (48, [55, 60, 64]),  # C
    (43, [55, 59, 62]),  # G
    (45, [57, 60, 64]),  # Am
    (38, [57, 62, 65]),  # Dm
    (40, [56, 59, 64]),  # E
    (40, [56, 59, 62]),  # E7
]

# Melody per bar: (beat offset in eighths, length in eighths, key).
PHRASE_A = [
    [(0, 2, 76), (2, 1, 74), (3, 1, 72), (4, 4, 71)],
    [(0, 3, 72), (3, 1, 74), (4, 2, 76), (6, 2, 77)],
    [(0, 2, 79), (2, 2, 76), (4, 3, 72), (7, 1, 74)],
    [(0, 6, 74), (6, 2, 71)],
    [(0, 2, 72), (2, 1, 71), (3, 1, 69), (4, 4, 72)],
    [(0, 2, 74), (2, 2, 77), (4, 2, 81), (6, 2, 77)],
    [(0, 3, 76), (3, 1, 74), (4, 2, 71), (6, 2, 68)],
    [(0, 8, 69)],
]
PHRASE_B = [
    [(0, 1, 81), (1, 1, 79), (2, 2, 76), (4, 4, 72)],
    [(0, 2, 77), (2, 2, 76), (4, 2, 74), (6, 2, 72)],
    [(0, 3, 76), (3, 1, 79), (4, 4, 84)],
    [(0, 2, 83), (2, 2, 79), (4, 4, 74)],
    [(0, 2, 76), (2, 2, 72), (4, 2, 69), (6, 2, 72)],
    [(0, 2, 77), (2, 1, 76), (3, 1, 74), (4, 4, 77)],
    [(0, 2, 76), (2, 2, 80), (4, 2, 83), (6, 2, 80)],
    [(0, 8, 81)],
]


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track(events):
    """events: list of (tick, bytes); returns an MTrk chunk with end of track."""
    events = sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80))  # note-offs first at a tick
    data = bytearray()
    now = 0
    for tick, msg in events:
        data += vlq(tick - now) + msg
        now = tick
    data += vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + bytes(data)


def note(events, ch, tick, length, key, vel):
    events.append((tick, bytes([0x90 | ch, key, vel])))
    events.append((tick + length, bytes([0x80 | ch, key, 0])))


def setup(ch, program, volume, pan, reverb, chorus):
    return [(0, bytes([0xC0 | ch, program])), (0, bytes([0xB0 | ch, 7, volume])), (0, bytes([0xB0 | ch, 10, pan])),
            (0, bytes([0xB0 | ch, 91, reverb])), (0, bytes([0xB0 | ch, 93, chorus]))]


def conductor(bars):
    name = b"Kobla demo"
    ev = [(0, b"\xff\x03" + bytes([len(name)]) + name),
          (0, b"\xff\x51\x03" + struct.pack(">I", 60_000_000 // TEMPO_BPM)[1:]),
          (0, b"\xff\x58\x04\x04\x02\x18\x08"),
          (bars * BAR, b"\xff\x01\x03end")]
    return ev


def melody(bars):
    ev = setup(0, 73, 100, 70, 50, 20)  # flute
    eighth = PPQ // 2
    for i in range(bars):
        phrase = PHRASE_A if i < 8 else PHRASE_B
        for off, length, key in phrase[i % 8]:
            note(ev, 0, i * BAR + off * eighth, length * eighth - 20, key, 96 if off % 4 == 0 else 84)
    return ev


def chords(bars):
    ev = setup(1, 4, 80, 44, 60, 60)  # electric piano
    for i in range(bars):
        _, tones = CHORDS[i % 8]
        for beat in (0, 2, 3):
            for k in tones:
                note(ev, 1, i * BAR + beat * PPQ + (PPQ // 2 if beat == 3 else 0), PPQ - 40, k, 70)
    return ev


def bass(bars):
    ev = setup(2, 33, 105, 64, 20, 0)  # fingered bass
    pattern = [(0, 0), (3, 0), (4, 12), (6, 7)]  # (eighth, interval above the root)
    for i in range(bars):
        root, _ = CHORDS[i % 8]
        for off, interval in pattern:
            note(ev, 2, i * BAR + off * (PPQ // 2), PPQ // 2 - 30, root + interval, 100)
    return ev


def drums(bars):
    ev = [(0, bytes([0xB9, 7, 110])), (0, bytes([0xB9, 91, 40]))]
    for i in range(bars):
        t0 = i * BAR
        for e in range(8):
            note(ev, 9, t0 + e * PPQ // 2, 60, 42, 70 if e % 2 else 90)  # closed hi-hat
        for b in (0, 2):
            note(ev, 9, t0 + b * PPQ, 100, 36, 110)  # bass drum
        note(ev, 9, t0 + 2 * PPQ + 3 * PPQ // 2, 100, 36, 80)
        for b in (1, 3):
            note(ev, 9, t0 + b * PPQ, 100, 38, 100)  # snare
        if i % 4 == 3:
            note(ev, 9, t0 + 3 * PPQ + PPQ // 2, 100, 46, 90)  # open hi-hat
    note(ev, 9, bars * BAR, 400, 49, 110)  # crash on the final chord
    note(ev, 9, bars * BAR, 400, 36, 110)
    return ev


def ending(bars):
    ev = []
    t = bars * BAR
    note(ev, 0, t, 2 * PPQ, 81, 96)
    for k in (57, 60, 64):
        note(ev, 1, t, 2 * PPQ, k, 80)
    note(ev, 2, t, 2 * PPQ, 33, 100)
    return ev


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "data/demo.mid"
    bars = 16
    tracks = [conductor(bars), melody(bars) + [e for e in ending(bars) if e[1][0] & 0x0F == 0],
              chords(bars) + [e for e in ending(bars) if e[1][0] & 0x0F == 1],
              bass(bars) + [e for e in ending(bars) if e[1][0] & 0x0F == 2], drums(bars)]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    with open(out, "wb") as f:
        f.write(header + b"".join(track(t) for t in tracks))


if __name__ == "__main__":
    main()
