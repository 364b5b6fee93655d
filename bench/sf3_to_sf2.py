#!/usr/bin/env python3
"""Writes the SoundFont 2 file of a SoundFont 3 file's content: every Ogg Vorbis sample decoded to 16-bit
frames (with oggdec, Debian's vorbis-tools), everything else as it is.

    bench/sf3_to_sf2.py IN.sf3 OUT.sf2

The sample headers get frame positions into the new sample data (46 zero frames after each sample, as
the format asks), their loops made absolute, the Ogg Vorbis type bit cleared, and the version 2.1.
Standard library only, besides oggdec.
"""
import concurrent.futures
import os
import struct
import subprocess
import sys
import tempfile

VORBIS = 0x10
SHDR = struct.Struct("<20sIIIIIBbHH")  # name, start, end, loop start, loop end, rate, key, correction, link, type
PAD_FRAMES = 46


def chunks(data, at, end):
    """(id, body offset, size) of the chunks between at and end; an odd chunk's pad byte is taken only when
    it is there (MuseScore writes its smpl unpadded, and no chunk id starts with a zero byte)."""
    while at + 8 <= end:
        cid, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        yield cid, at + 8, size
        at += 8 + size
        if size & 1 and data[at:at + 1] == b"\0":
            at += 1


def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")


def decode(stream, tmp, i):
    src, dst = os.path.join(tmp, "%d.ogg" % i), os.path.join(tmp, "%d.raw" % i)
    with open(src, "wb") as f:
        f.write(stream)
    subprocess.run(["oggdec", "-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", dst, src], check=True)
    with open(dst, "rb") as f:
        return f.read()


def convert(data):
    assert data[:4] == b"RIFF" and data[8:12] == b"sfbk", "not a SoundFont"
    lists = {}
    for cid, body, size in chunks(data, 12, len(data)):
        if cid == b"LIST":
            lists[data[body:body + 4]] = (body + 4, body + size)
    info_at, info_end = lists[b"INFO"]
    sdta_at, sdta_end = lists[b"sdta"]
    pdta_at, pdta_end = lists[b"pdta"]
    smpl = next((b, s) for c, b, s in chunks(data, sdta_at, sdta_end) if c == b"smpl")
    pdta = [(c, data[b:b + s]) for c, b, s in chunks(data, pdta_at, pdta_end)]
    shdr = dict(pdta)[b"shdr"]
    headers = [list(SHDR.unpack_from(shdr, i)) for i in range(0, len(shdr) - SHDR.size + 1, SHDR.size)]
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(4) as pool:
        def frames(i, h):
            start, end = smpl[0] + h[1], smpl[0] + h[2]
            if h[9] & VORBIS:
                return decode(data[start:end], tmp, i)
            return data[smpl[0] + 2 * h[1]:smpl[0] + 2 * h[2]]
        pcm = list(pool.map(lambda a: frames(*a), enumerate(headers[:-1])))
    out, at = bytearray(), 0
    for h, p in zip(headers, pcm):
        n = len(p) // 2
        if h[9] & VORBIS:
            h[3], h[4] = at + min(h[3], n), at + min(h[4], n)
            h[9] &= ~VORBIS
        else:
            h[3], h[4] = at + h[3] - h[1], at + h[4] - h[1]
        h[1], h[2] = at, at + n
        out += p + b"\0" * (2 * PAD_FRAMES)
        at += n + PAD_FRAMES
    headers[-1][0] = b"EOS"
    headers[-1][1:5] = [0, 0, 0, 0]
    new_shdr = b"".join(SHDR.pack(*h) for h in headers)
    info = b"".join(chunk(c, struct.pack("<HH", 2, 1) if c == b"ifil" else data[b:b + s])
                    for c, b, s in chunks(data, info_at, info_end))
    pdta_body = b"".join(chunk(c, new_shdr if c == b"shdr" else body) for c, body in pdta)
    body = (b"sfbk" + chunk(b"LIST", b"INFO" + info) + chunk(b"LIST", b"sdta" + chunk(b"smpl", bytes(out))) +
            chunk(b"LIST", b"pdta" + pdta_body))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    with open(sys.argv[2], "wb") as f:
        f.write(convert(data))


if __name__ == "__main__":
    main()
