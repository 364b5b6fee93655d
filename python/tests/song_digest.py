"""Run on the cluster's workers (importable there through PYTHONPATH): a song's render reduced to its
shape and a digest of its samples, so that a dozen songs need not travel back whole."""

import hashlib

import kobla


def digest(audio):
    return audio.shape, hashlib.sha256(audio.tobytes()).hexdigest()


def render_digest(path):
    return digest(kobla.render(path))
