import os
import re
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

from conftest import BAND, kobla, midi_song, program_render


@pytest.mark.parametrize("source", ["path", "bytes"])
def test_render_equals_the_program(synth, band_file, tmp_path, source):
    expected = kobla.read_wav(program_render(band_file, tmp_path / "cli.wav"))
    song = band_file if source == "path" else BAND
    # Twice: a render starts from the loaded state, whatever was rendered before.
    for _ in range(2):
        audio = synth.render(song)
        assert audio.dtype == np.float32 and audio.shape == expected.shape and audio.shape[1] == 2
        assert np.array_equal(audio, expected)
    assert np.abs(audio).max() > 0.01


def test_stems_add_up_to_the_mix(synth, band_file):
    parts = synth.render(band_file, stems=True)
    assert sorted(parts) == ["ch01", "ch02", "ch10", "mix"]
    mix = parts.pop("mix")
    assert np.array_equal(mix, synth.render(band_file))
    assert all(p.shape == mix.shape for p in parts.values())
    # Each stem is rounded to 16 bits on its own.
    total = sum(parts.values())
    assert np.abs(total - mix).max() <= len(parts) / 32768
    assert all(np.abs(p).max() > 0.001 for p in parts.values())


@pytest.mark.parametrize(
    "song, text",
    [
        (b"MThd\x00\x00\x00\x06 not a song", "song.mid"),
        ("no/such/song.mid", "no/such/song.mid"),
        (midi_song([])[:-6], "song.mid"),  # cut short
    ],
)
def test_a_bad_song_raises_and_the_synth_goes_on(synth, band_file, song, text):
    with pytest.raises(kobla.KoblaError, match=text.replace(".", r"\.")):
        synth.render(song)
    assert np.array_equal(synth.render(band_file), synth.render(BAND))


def test_a_host_that_ignores_sigchld_still_knows_how_renders_end(synth, band_file):
    expected = synth.render(band_file)
    previous = signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # children reaped by the system
    try:
        assert np.array_equal(synth.render(band_file), expected)
        with pytest.raises(kobla.KoblaError, match="song.mid"):
            synth.render(b"MThd")
    finally:
        signal.signal(signal.SIGCHLD, previous)


def test_one_synth_per_process(synth):
    with pytest.raises(kobla.KoblaError, match="one Synth per process"):
        kobla.Synth()
    assert kobla.process_synth() is synth


LONG_SONG = midi_song([(0, 60 + k % 12, 96 * k, 90) for k in range(20000)])  # about 100 minutes


def test_timeout_stops_a_render(synth, tmp_path):
    with pytest.raises(kobla.KoblaError, match="stopped after 0.2 s"):
        synth.render_file(LONG_SONG, tmp_path / "long.wav", timeout=0.2)
    assert os.listdir(tmp_path) == []


def test_the_interpreter_runs_while_a_song_renders(synth, tmp_path):
    failures = []

    def render():
        try:
            synth.render_file(LONG_SONG, tmp_path / "long.wav", timeout=0.5)
        except kobla.KoblaError as failure:
            failures.append(failure)

    worker = threading.Thread(target=render)
    worker.start()
    turns = 0
    while worker.is_alive():
        turns += 1
        time.sleep(0.001)
    assert failures and turns > 50


# Loading happens in a process of its own: this one has its Synth already.
# argv: soundfont ("" for the definition file), song, the program's render of it, rate.
LOAD = textwrap.dedent(
    """
    import sys, kobla
    try:
        synth = kobla.Synth(soundfont=sys.argv[1] or None, rate=int(sys.argv[4]))
    except kobla.KoblaError as failure:
        kobla.Synth()  # a failed load leaves the process free to load again
        print("KoblaError:", failure, "| loaded again")
        sys.exit(0)
    audio = synth.render(sys.argv[2])
    expected = kobla.read_wav(sys.argv[3])
    print("equal" if audio.shape == expected.shape and (audio == expected).all() else "different")
    """
)


@pytest.mark.parametrize(
    "soundfont, rate, expected",
    [
        ("/usr/share/sounds/sf2/TimGM6mb.sf2", 44100, "equal"),
        ("", 22050, "equal"),
        ("/nonexistent/GM.sf2", 44100, "KoblaError: .*/nonexistent/GM.sf2.*loaded again"),
    ],
)
def test_loading(band_file, tmp_path, soundfont, rate, expected):
    reference = tmp_path / "cli.wav"
    if expected == "equal":
        if soundfont and not os.path.exists(soundfont):
            pytest.skip(f"no {soundfont} (Debian timgm6mb-soundfont)")
        program_render(band_file, reference, f"-m{rate}", *(["-s", soundfont] if soundfont else []))
    run = subprocess.run([sys.executable, "-c", LOAD, soundfont, str(band_file), str(reference), str(rate)],
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert re.search(expected, run.stdout), run.stdout + run.stderr
