import filecmp

import pytest

from conftest import kobla, midi_song, program_render


@pytest.mark.parametrize("format", ["wav", "flac"])
def test_render_many_writes_what_the_program_writes(synth, tmp_path, format):
    songs = tmp_path / "songs"
    songs.mkdir()
    paths = []
    for k in range(4):
        path = songs / f"song{k}.mid"
        path.write_bytes(midi_song([(0, 48 + 7 * k + n, 48 * n, 40) for n in range(8)], programs=((0, 8 * k),)))
        paths.append(str(path))
    (songs / "bad.mid").write_bytes(b"RIFF, not a song")
    paths.insert(2, str(songs / "bad.mid"))
    paths.append(str(songs / "sub_song0.mid"))  # missing

    results = kobla.render_many(paths, tmp_path / "out", workers=3, format=format, synth=synth)

    assert [r["input"] for r in results] == paths
    assert [r["status"] for r in results] == ["ok", "ok", "failed", "ok", "ok", "failed"]
    assert "bad.mid" in results[2]["message"] and "sub_song0.mid" in results[5]["message"]
    assert not (tmp_path / "out" / f"bad.{format}").exists()
    for r in results:
        if r["status"] == "ok":
            reference = program_render(r["input"], tmp_path / f"cli.{format}")
            assert filecmp.cmp(r["output"], reference, shallow=False), r["input"]

    # Again without overwriting: the rendered songs are skipped, the failed ones tried again.
    again = kobla.render_many(paths, tmp_path / "out", workers=2, format=format, synth=synth, overwrite=False)
    assert [r["status"] for r in again] == ["skipped", "skipped", "failed", "skipped", "skipped", "failed"]


def test_render_many_refuses_what_it_cannot_write(synth, tmp_path):
    with pytest.raises(ValueError, match="mp4"):
        kobla.render_many([], tmp_path, format="mp4", synth=synth)
    song = tmp_path / "a.mid"
    song.write_bytes(midi_song([(0, 60, 0, 96)]))
    other = tmp_path / "other"
    other.mkdir()
    (other / "a.mid").write_bytes(song.read_bytes())
    results = kobla.render_many([song, other / "a.mid"], tmp_path / "out", synth=synth)
    assert [r["status"] for r in results] == ["ok", "failed"]
    assert "output name" in results[1]["message"]
