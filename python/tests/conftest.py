"""What the module's tests share: the program to compare against, small generated songs, the process's
Synth."""

import os
import struct
import subprocess

import pytest

try:
    import kobla
except ImportError as missing:
    kobla = None
    NOT_BUILT = f"the kobla module is not importable (PYTHONPATH=BUILD/python): {missing}"


def pytest_collection_modifyitems(items):
    if kobla is None:
        for item in items:
            item.add_marker(pytest.mark.skip(reason=NOT_BUILT))


def program():
    path = kobla.program_path()
    if not os.access(path, os.X_OK):
        pytest.skip(f"no kobla program at {path}")
    return path


def program_render(song, output, *options):
    """The command line's render of song into output (its type from the extension)."""
    run = subprocess.run([program(), str(song), "-g", str(output), "-y", "--no-window", *options],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, f"kobla {song}: {run.stderr}"
    return output


def _var_len(n):
    out = [n & 0x7F]
    while n > 0x7F:
        n >>= 7
        out.insert(0, 0x80 | (n & 0x7F))
    return bytes(out)


def midi_song(notes, programs=((0, 0),), division=96):
    """A format 0 file: programs as (channel, program), notes as (channel, key, start, length) in ticks,
    at 120 beats a minute."""
    events = [(0, bytes([0xC0 | ch, prog])) for ch, prog in programs]
    for ch, key, start, length in notes:
        events.append((start, bytes([0x90 | ch, key, 100])))
        events.append((start + length, bytes([0x80 | ch, key, 0])))
    events.sort(key=lambda e: e[0])
    track, now = b"", 0
    for tick, message in events:
        track += _var_len(tick - now) + message
        now = tick
    track += b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, division) + b"MTrk" + struct.pack(">I", len(track)) + track


# A piano melody, a bass and drums on channel 10: three stems, with reverb and chorus from the defaults.
BAND = midi_song(
    [(0, 60 + k % 12, 48 * k, 40) for k in range(16)]
    + [(1, 36 + (k % 4) * 5, 192 * k, 180) for k in range(4)]
    + [(9, 36 if k % 2 == 0 else 38, 96 * k, 20) for k in range(8)],
    programs=((0, 0), (1, 33)),
)


@pytest.fixture(scope="session")
def synth():
    return kobla.process_synth()


@pytest.fixture
def band_file(tmp_path):
    path = tmp_path / "band.mid"
    path.write_bytes(BAND)
    return path
