#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_spc_open: valid .spc speech files of
several shapes (fuzz/corpus/spc_open/<sha1>). Run from the repository."""
import hashlib
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "spc_open")
FRAME = {0: 31, 1: 61, 2: 81, 3: 41, 4: 2}


def frame(code, note):
    size = FRAME.get(code, 81)
    if size == 2:
        return bytes([0x80 + ord(note), 0x80])
    return bytes([0x80 + ord(note)]) + bytes(size - 2) + bytes([0x80])


def sound(code, notes):
    """Notes as text: a letter is one frame, a digit 1-9 a silence byte."""
    out = b""
    for ch in notes:
        out += bytes([int(ch)]) if ch.isdigit() else frame(code, ch)
    return out


def spc(code, erased, runs, name=b"phbook01", per_block=42):
    """runs: list of (sound bytes or None for a placeholder, ticks)."""
    entries = len(runs)
    blocks = [runs[i:i + per_block] for i in range(0, entries, per_block)]
    body = bytearray()
    pos = 64
    block_pos = []
    ext = 0
    # Blocks first, the extension table after the second, then sound.
    layout = []
    for k, blk in enumerate(blocks):
        if k == 2:
            ext = pos
            pos += 512
        block_pos.append(pos)
        pos += 512
    sound_at = pos
    entry_bytes = []
    data = bytearray()
    for run, ticks in runs:
        if run is None:
            entry_bytes.append(struct.pack("<iii", -1, 0, 0))
        else:
            entry_bytes.append(struct.pack("<iii", sound_at + len(data), len(run), ticks))
            data += run
    out = bytearray(64)
    counts = [len(b) for b in blocks]
    struct.pack_into("<HHHi", out, 0, code, erased, entries - erased, sound_at + len(data))
    out[10:10 + len(name)] = name
    if blocks:
        struct.pack_into("<iB", out, 42, block_pos[0], counts[0])
    if len(blocks) > 1:
        struct.pack_into("<iB", out, 47, block_pos[1], counts[1])
    struct.pack_into("<i", out, 52, ext)
    i = 0
    for k, blk in enumerate(blocks):
        if k == 2:
            table = bytearray(512)
            for j in range(2, len(blocks)):
                struct.pack_into("<i", table, 4 * (j - 2), block_pos[j])
                table[408 + j - 2] = counts[j]
            out += table
        b = bytearray(512)
        for j in range(len(blk)):
            b[12 * j:12 * j + 12] = entry_bytes[i]
            i += 1
        out += b
    out += data
    return bytes(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    files = [
        spc(4, 0, []),
        spc(0, 0, [(sound(0, "abc"), 3)]),
        spc(4, 0, [(sound(4, "a9h3v"), 15), (None, 0), (sound(4, "zZ c"), 4)]),
        spc(4, 2, [(sound(4, "q"), 1), (sound(4, "r2"), 3), (sound(4, "abc"), 3)]),
        spc(1, 0, [(sound(1, "m5"), 6)]),
        spc(3, 1, [(sound(3, "k"), 1), (sound(3, "l1"), 2)]),
        spc(4, 0, [(sound(4, "a" * (i % 5 + 1) + "9"), i % 5 + 10) for i in range(43)]),
        spc(4, 0, [(sound(4, "ab"), 2) for _ in range(90)], per_block=30),
    ]
    for data in files:
        name = hashlib.sha1(data).hexdigest()
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
