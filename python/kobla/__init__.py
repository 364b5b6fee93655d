"""Kobla's engine from Python: instruments loaded once, songs rendered to numpy arrays or files.

    import kobla
    synth = kobla.Synth()                    # the default definition file; or soundfont="GM.sf2"
    audio = synth.render("song.mid")         # float32 array (frames, 2): the 16-bit samples / 32768
    parts = synth.render("song.mid", stems=True)   # {"ch01": ..., "ch10": ..., "mix": ...}
    kobla.render_many(paths, "out/", workers=8, format="flac")

Every render runs in a child process forked from the loaded engine: it starts from the state the
program has when it opens its song, so the arrays equal the program's 16-bit render of the song
(`kobla song.mid -g out.wav`) read back, whatever was rendered before, and a bad or hostile file only
fails its own render. The instruments are shared with the children copy-on-write.

The engine keeps process-wide state (its error reports, the mixer's tables): one Synth per process.
A second one is refused while the first lives; processes that each need one (Dask or multiprocessing
workers) call `kobla.process_synth()`, which builds the process's Synth once and then hands it out.
"""

import concurrent.futures
import os
import tempfile
import wave

import numpy as np

from . import _kobla
from ._paths import PROGRAM_FROM_PACKAGE

__all__ = ["KoblaError", "Synth", "process_synth", "render", "render_many"]

KoblaError = _kobla.KoblaError


def program_path():
    """The kobla program whose data files (definition file, settings) the engine reads:
    $KOBLA_PROGRAM, else the one built or installed with this package."""
    named = os.environ.get("KOBLA_PROGRAM")
    if named:
        return os.path.abspath(named)
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), PROGRAM_FROM_PACKAGE))


def _soundfont_list(soundfont):
    if soundfont is None:
        return []
    if isinstance(soundfont, (str, bytes, os.PathLike)):
        soundfont = [soundfont]
    return [os.path.abspath(os.fsdecode(f)) for f in soundfont]


def _song_argument(song):
    if isinstance(song, (bytes, bytearray, memoryview)):
        return bytes(song)
    return os.path.abspath(os.fsdecode(song))


def read_wav(path):
    """A 16-bit WAV file as a float32 array (frames, channels) of the samples / 32768."""
    with wave.open(os.fspath(path), "rb") as w:
        if w.getsampwidth() != 2:
            raise KoblaError(f"{path}: not a 16-bit WAV file")
        data = w.readframes(w.getnframes())
        channels = w.getnchannels()
    return np.frombuffer(data, dtype="<i2").reshape(-1, channels).astype(np.float32) / np.float32(32768)


class Synth:
    """The engine with its instruments loaded: the default definition file, or the SoundFont(s) given
    (a list stacks them, the last on top, as repeated -s do), at `rate` Hz with `voices` voices (None:
    the settings' count). Loading failures raise KoblaError with the program's message.

    One Synth per process (see the package's docstring)."""

    def __init__(self, soundfont=None, rate=44100, voices=256):
        self._options = (tuple(_soundfont_list(soundfont)), int(rate), int(voices or 0))
        self._host = _kobla.SynthHost(program_path(), list(self._options[0]), self._options[1], self._options[2])

    @property
    def rate(self):
        return self._host.rate

    def render_file(self, song, output, format=None, stems=False, timeout=None):
        """Renders song (a path, or the bytes of a MIDI file) into the file output, of the type its
        extension names or `format` (wav, flac, ogg, opus, aiff, caf, w64, rf64, au, raw), with its
        stems beside it when asked; an existing file is replaced. KoblaError on a failure (nothing is
        left of the output then), also past `timeout` seconds."""
        if format is not None and not _kobla.format_known(format):
            raise ValueError(f"format {format!r}: unknown type (wav, flac, ogg, opus, aiff, caf, w64, rf64, au, raw)")
        ok, message = self._host.render_file(
            _song_argument(song), os.path.abspath(os.fspath(output)), format or "", bool(stems), float(timeout or 0)
        )
        if not ok:
            raise KoblaError(message)
        return message

    def render(self, song, stems=False, timeout=None):
        """The song's 16-bit render as a float32 array (frames, 2); with stems=True a dict of arrays,
        one per MIDI channel that sounds ("ch01" .. "ch16", as the stem files are named) and "mix".
        KoblaError with the program's message when the song cannot be rendered; the Synth stays
        usable. The interpreter's lock is released while the song renders."""
        with tempfile.TemporaryDirectory(prefix="kobla-") as scratch:
            output = os.path.join(scratch, "song.wav")
            self.render_file(song, output, "wav", stems, timeout)
            mix = read_wav(output)
            if not stems:
                return mix
            parts = {}
            for name in sorted(os.listdir(scratch)):
                pieces = name.split(".")
                if len(pieces) == 3 and pieces[0] == "song" and pieces[2] == "wav":
                    parts[pieces[1]] = read_wav(os.path.join(scratch, name))
            parts["mix"] = mix
            return parts


_process_synth = None


def process_synth(soundfont=None, rate=44100, voices=256):
    """This process's Synth, built on the first call (for pool and cluster workers, which each need
    their own); later calls must ask for the same instruments, rate and voices."""
    global _process_synth
    wanted = (tuple(_soundfont_list(soundfont)), int(rate), int(voices or 0))
    if _process_synth is None:
        _process_synth = Synth(soundfont, rate, voices)
    elif _process_synth._options != wanted:
        raise KoblaError("this process's Synth was built with other instruments, rate or voices")
    return _process_synth


def render(song, stems=False, soundfont=None, rate=44100, voices=256):
    """process_synth(soundfont, rate, voices).render(song, stems): what a cluster's task calls, e.g.
    client.map(kobla.render, paths)."""
    return process_synth(soundfont, rate, voices).render(song, stems)


def _default_workers():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _output_names(paths, out_dir, format):
    """Each song's output, out_dir/NAME.FORMAT; None for a song whose name an earlier song took."""
    taken, names = set(), []
    for path in paths:
        base = os.path.splitext(os.path.basename(os.fsdecode(path)))[0]
        output = os.path.join(out_dir, f"{base}.{format}")
        names.append(None if output in taken else output)
        taken.add(output)
    return names


def render_many(paths, out_dir, workers=None, format="wav", synth=None, soundfont=None, rate=44100,
                voices=256, timeout=None, overwrite=True):
    """Renders each song of paths into out_dir/NAME.FORMAT, `workers` songs at a time (default: the
    cores this process may use), each in a child process of one loaded engine: `synth`, or
    process_synth(soundfont, rate, voices). A song that fails (or takes longer than `timeout`
    seconds) fails alone. With overwrite=False, songs whose output exists are skipped, so an
    interrupted run resumes.

    Returns one dict per song, in order: input, output, status ("ok", "failed", "skipped") and
    message (the program's, for a failure)."""
    if not _kobla.format_known(format):
        raise ValueError(f"format {format!r}: unknown type (wav, flac, ogg, opus, aiff, caf, w64, rf64, au, raw)")
    paths = [os.fsdecode(p) for p in paths]
    synth = synth or process_synth(soundfont, rate, voices)
    os.makedirs(out_dir, exist_ok=True)

    def one(path, output):
        result = {"input": path, "output": output, "status": "ok", "message": ""}
        if output is None:
            result.update(status="failed", message=f"{path}: another song of the list has its output name")
        elif not overwrite and os.path.exists(output):
            result["status"] = "skipped"
        else:
            try:
                synth.render_file(path, output, format, timeout=timeout)
            except KoblaError as failure:
                result.update(status="failed", message=str(failure))
        return result

    outputs = _output_names(paths, out_dir, format)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, workers or _default_workers())) as pool:
        return list(pool.map(one, paths, outputs))
