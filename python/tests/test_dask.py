import concurrent.futures
import os
import pathlib

import numpy as np
import pytest

from conftest import kobla, program_render

distributed = pytest.importorskip("distributed", reason="no Dask distributed (Debian python3-distributed)")

SONGS = 12


def corpus_songs():
    folder = pathlib.Path(os.environ.get("KOBLA_CORPUS_DIR", ""), "midi-good")
    if not os.environ.get("KOBLA_CORPUS_DIR") or not folder.is_dir():
        pytest.skip(f"no corpus at {folder} (KOBLA_CORPUS_DIR)")
    return sorted(p for p in folder.iterdir() if p.suffix.lower() in (".mid", ".kar"))


def test_a_dask_cluster_renders_what_the_program_renders(tmp_path, monkeypatch):
    # The program's renders first; a song it refuses (the corpus has one) is no song for this test.
    def reference(song):
        try:
            return song, kobla.read_wav(program_render(song, tmp_path / f"{song.stem}.wav"))
        except AssertionError:
            return song, None

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        expected = [(s, a) for s, a in pool.map(reference, corpus_songs()) if a is not None][:SONGS]
    if len(expected) < SONGS:
        pytest.skip(f"the corpus has {len(expected)} songs the program renders, not {SONGS}")

    # The workers import the helper from this folder; each worker process builds its own Synth.
    here = os.path.dirname(os.path.abspath(__file__))
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([here, os.environ.get("PYTHONPATH", "")]))
    import song_digest

    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            digests = client.gather(client.map(song_digest.render_digest, [str(s) for s, _ in expected]))
            shortest = min(expected, key=lambda e: len(e[1]))
            whole = client.submit(kobla.render, str(shortest[0])).result()
            workers = client.run(os.getpid)

    assert len(set(workers.values())) == 3
    for (song, audio), got in zip(expected, digests):
        assert got == song_digest.digest(audio), song.name
    assert np.array_equal(whole, shortest[1])
