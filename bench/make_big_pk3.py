#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Builds a large PK3 for the benchmark out of a real IWAD's maps.

The archive holds, in this order: maps/MAPxx.wad, one small WAD per map of
the source (its marker and map lumps); a TEXTURES lump at the root that
defines every texture the maps' sidedefs name; then texture images under
textures/ named after those textures, and flats, patches and sprites, of
pseudo-random bytes (half of them stored, half deflated), one after another
until the target size. The last entry brings the archive near that size.
The output depends only on the source, the size and the seed: the same
inputs give the same bytes. Texture names with a backslash are left out:
an entry name may not hold one.

With --entry-bytes the entries are of that size instead of 64 KiB, so that
a small archive holds many entries.

Usage: make_big_pk3.py SOURCE.wad OUTPUT.pk3 [--size BYTES] [--entry-bytes BYTES]
"""

import argparse
import random
import struct
import sys
import zipfile

from make_big_wad import MAP_LUMPS, read_directory

SEED = 20260102
ENTRY_BYTES = 64 * 1024
FIXED_TIME = (2010, 1, 1, 12, 0, 0)


def wad_of(lumps):
    """A PWAD of (name, bytes) lumps in order, its directory after them."""
    out = bytearray(b"PWAD" + struct.pack("<ii", len(lumps), 0))
    directory = bytearray()
    for name, data in lumps:
        directory += struct.pack("<ii8s", len(out), len(data), name)
        out += data
    struct.pack_into("<i", out, 8, len(out))
    return bytes(out + directory)


def maps_of(data):
    """Each map of the source as (marker name, WAD bytes), and the texture names its sidedefs use."""
    lumps = read_directory(data)
    maps, textures = [], set()
    i = 0
    while i < len(lumps):
        name, _, _ = lumps[i]
        j = i + 1
        while j < len(lumps) and lumps[j][0] in MAP_LUMPS:
            j += 1
        if j > i + 1:
            members = [(n, data[p:p + s]) for n, p, s in lumps[i:j]]
            maps.append((name.decode(), wad_of(members)))
            for n, p, s in lumps[i + 1:j]:
                if n == b"SIDEDEFS":
                    for k in range(p, p + s - 29, 30):
                        for field in (4, 12, 20):
                            texture = data[k + field:k + field + 8].rstrip(b"\0")
                            if texture and texture != b"-" and b"\\" not in texture:
                                textures.add(texture.decode("latin-1"))
            i = j
        else:
            i += 1
    return maps, sorted(textures)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("source")
    parser.add_argument("output")
    parser.add_argument("--size", type=int, default=256 * 1024 * 1024)
    parser.add_argument("--entry-bytes", type=int, default=ENTRY_BYTES)
    options = parser.parse_args()
    entry_bytes = options.entry_bytes
    with open(options.source, "rb") as f:
        data = f.read()
    maps, textures = maps_of(data)
    rng = random.Random(SEED)
    with zipfile.ZipFile(options.output, "w", compresslevel=1) as z:
        def put(name, payload, deflate):
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
            z.writestr(info, payload)
        for name, wad in maps:
            put("maps/%s.wad" % name, wad, True)
        put("TEXTURES.txt", "".join('Texture "%s", 64, 128 { Patch "%s", 0, 0 }\n' % (t, t) for t in textures), True)
        spaces = ["textures/%s.png" % t for t in textures]
        n = 0
        while z.fp.tell() + 80 * (n + len(maps)) < options.size - 2 * entry_bytes:
            name = spaces[n] if n < len(spaces) else "%s/X%07d.lmp" % (("flats", "patches", "sprites")[n % 3], n)
            # Mostly incompressible, as images are, with a compressible run.
            payload = rng.randbytes(entry_bytes * 3 // 4) + bytes(entry_bytes // 4)
            put(name, payload, n % 2 == 1)
            n += 1
        left = max(0, options.size - z.fp.tell() - 80 * (n + len(maps) + 2) - 100)
        put("sounds/FILLER.lmp", bytes(left), False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
