#!/usr/bin/env python3
"""Writes the seed corpus of the structure-aware BSDIFF40 fuzz target into corpus/bsdiff_structure.

Most seeds are real patches: Debian's `bsdiff` diffs an old and a new file, and its three bzip2
blocks are taken apart into the target's input (control triples, diff bytes, extra bytes, then
the old file). A few hand-made control tuples stand at the edges the applier checks. Files named
by their SHA-1 are inputs libFuzzer found; they are left alone.
"""
import bz2
import pathlib
import random
import struct
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "corpus/bsdiff_structure"
SIZE_FROM_TRIPLES = 1


def seed(triples, diff, extra, old, new_size=None, cut=0):
    """The target's input: flags, cut, new size, triples, diff, extra, old. Without new_size the
    new size is what the triples fill."""
    flags = SIZE_FROM_TRIPLES if new_size is None else 0
    out = struct.pack("<BBiB", flags, cut, new_size or 0, len(triples))
    for add, copy, seek in triples:
        out += struct.pack("<iii", add, copy, seek)
    out += struct.pack("<H", len(diff)) + diff + struct.pack("<H", len(extra)) + extra
    return out + old


def offtin(field):
    """bsdiff's sign-magnitude integer."""
    magnitude = int.from_bytes(field[:7] + bytes([field[7] & 0x7F]), "little")
    return -magnitude if field[7] & 0x80 else magnitude


def decomposed(old, new):
    """The seed of the patch `bsdiff` makes from old to new."""
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        (folder / "old").write_bytes(old)
        (folder / "new").write_bytes(new)
        subprocess.run(["bsdiff", folder / "old", folder / "new", folder / "patch"], check=True)
        patch = (folder / "patch").read_bytes()
    assert patch[:8] == b"BSDIFF40"
    control_length, diff_length, new_size = (offtin(patch[i:i + 8]) for i in (8, 16, 24))
    control = bz2.decompress(patch[32:32 + control_length])
    diff = bz2.decompress(patch[32 + control_length:32 + control_length + diff_length])
    extra = bz2.decompress(patch[32 + control_length + diff_length:])
    triples = [tuple(offtin(control[i + 8 * k:i + 8 * k + 8]) for k in range(3))
               for i in range(0, len(control), 24)]
    assert len(triples) < 256 and len(diff) < 65536 and len(extra) < 65536
    # The triples fill the new size exactly, so the seed gives it by them.
    assert sum(add + copy for add, copy, _ in triples) == new_size
    return seed(triples, diff, extra, old)


def document(rng, lines):
    return b"".join(b'"module_%d":{"value":%d},\n' % (rng.randrange(100000), rng.randrange(1000))
                    for _ in range(lines))


def edited(rng, data):
    data = bytearray(data)
    for i in range(12):
        at = rng.randrange(len(data))
        if i % 3 == 0:
            data[at:at + 5] = b"CHANGED"
        elif i % 3 == 1:
            data[at:at] = rng.randbytes(20)
        else:
            del data[at:at + 15]
    return bytes(data)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.iterdir():
        if len(old.name) != 40:
            old.unlink()
    rng = random.Random(17)
    text = document(rng, 40)
    seeds = {
        "bsdiff-edited-text": decomposed(text, edited(rng, text)),
        "bsdiff-grown": decomposed(text[:400], text[:400] + document(rng, 10)),
        "bsdiff-shrunk": decomposed(text, text[100:300]),
        "bsdiff-unrelated": decomposed(rng.randbytes(600), rng.randbytes(700)),
        "bsdiff-one-byte": decomposed(text[:50], b"x"),
        "add-and-copy": seed([(3, 2, 0)], b"\x01\x01\x01", b"xy", b"0123456789"),
        "negative-seek": seed([(2, 0, 3), (2, 0, -4)], bytes(4), b"", b"0123456789"),
        "seek-past-old": seed([(0, 0, 8), (4, 0, 0)], b"\x01\x01zz", b"", b"0123456789"),
        "seek-before-old": seed([(0, 0, -2), (4, 0, 0)], b"ab\x01\x01", b"", b"0123456789"),
        "copy-past-new-size": seed([(1, 5, 0)], b"\x00", b"abcde", b"0123", new_size=4),
        "add-past-new-size": seed([(5, 0, 0)], bytes(5), b"", b"0123", new_size=4),
        "controls-end-early": seed([(2, 0, 0)], bytes(2), b"", b"0123", new_size=4),
        "empty-new-data": seed([], b"", b"", b"0123", new_size=0),
        "cut-extra": seed([(0, 300, 0)], b"", rng.randbytes(300), b"0123", cut=30),
    }
    for name, data in seeds.items():
        (OUT / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
