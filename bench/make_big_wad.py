#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Builds a large PWAD for the benchmark out of a real IWAD's lumps.

Each replica holds the source's maps (marker and map lumps, with the marker
renamed so that every map has a name of its own), then PNAMES, TEXTURE1 and
TEXTURE2, the patches between P_START and P_END and the flats between
F_START and F_END. Replicas follow one another until the target size, so the
names of the source really occur, in the places where they occur in a real
megawad, all over the file. The last bytes are a lump of zeros that brings
the file to the exact size. The output depends only on the source and the
size: the same inputs give the same bytes.

Usage: make_big_wad.py SOURCE.wad OUTPUT.wad [--size BYTES]
"""

import argparse
import os
import struct
import sys

MAP_LUMPS = {b"THINGS", b"LINEDEFS", b"SIDEDEFS", b"VERTEXES", b"SEGS", b"SSECTORS",
             b"NODES", b"SECTORS", b"REJECT", b"BLOCKMAP", b"BEHAVIOR"}
TEXTURE_LUMPS = (b"PNAMES", b"TEXTURE1", b"TEXTURE2")
FILLER_NAME = b"FILLER"


def read_directory(data):
    """The (name, position, size) of every lump, in directory order."""
    if len(data) < 12 or data[:4] not in (b"IWAD", b"PWAD"):
        raise ValueError("not a WAD")
    count, table = struct.unpack_from("<ii", data, 4)
    if count < 0 or table < 0 or table + 16 * count > len(data):
        raise ValueError("directory outside the file")
    lumps = []
    for i in range(count):
        position, size, name = struct.unpack_from("<ii8s", data, table + 16 * i)
        if size < 0 or position < 0 or position + size > len(data):
            raise ValueError("lump %d outside the file" % i)
        lumps.append((name.rstrip(b"\0"), position, size))
    return lumps


def section(lumps, start, end):
    """The lumps from the start marker to the end marker, both included."""
    names = [name for name, _, _ in lumps]
    if start not in names or end not in names:
        return []
    first, last = names.index(start), names.index(end)
    return lumps[first:last + 1] if first < last else []


def map_groups(lumps):
    """Each map as a list of lumps, its marker first."""
    groups = []
    for i, (name, position, size) in enumerate(lumps):
        if size == 0 and i + 1 < len(lumps) and lumps[i + 1][0] == b"THINGS":
            group = [lumps[i]]
            j = i + 1
            while j < len(lumps) and lumps[j][0] in MAP_LUMPS:
                group.append(lumps[j])
                j += 1
            groups.append(group)
    return groups


def map_marker(index):
    """The marker of the index-th map of the output (0 based): MAP01 on."""
    return ("MAP%02d" % (index + 1)).encode()


def replica_units(lumps, replica, map_count):
    """The units of one replica: lists of lumps that are written whole or not at all.

    A map is one unit; a section's markers and each lump inside are units of
    their own, so a section can be cut between lumps and closed."""
    units = []
    for k, group in enumerate(map_groups(lumps)):
        marker = (map_marker(replica * map_count + k), 0, 0)
        units.append(("map", [marker] + group[1:]))
    for name, position, size in lumps:
        if name in TEXTURE_LUMPS:
            units.append(("lump", [(name, position, size)]))
    for start, end in ((b"P_START", b"P_END"), (b"F_START", b"F_END")):
        lumps_in = section(lumps, start, end)
        if lumps_in:
            units.append(("open", [lumps_in[0]]))
            for lump in lumps_in[1:-1]:
                units.append(("lump", [lump]))
            units.append(("close", [lumps_in[-1]]))
    return units


def build(data, target):
    """The directory of the output, as (name, source position or None, size)."""
    lumps = read_directory(data)
    map_count = len(map_groups(lumps))
    if map_count == 0:
        raise ValueError("the source has no maps")
    entries = []
    used = 12           # the header
    closing = None      # the end marker of the open section
    replica = 0
    while True:
        for kind, unit in replica_units(lumps, replica, map_count):
            need = sum(size for _, _, size in unit) + 16 * len(unit)
            # Room stays for the end marker of an open section and the filler.
            reserve = 16 * 2 + (16 if closing or kind == "open" else 0)
            if used + need + reserve > target:
                if closing:
                    entries.append((closing, None, 0))
                    used += 16
                rest = target - used - 16
                entries.append((FILLER_NAME, None, rest))
                return entries
            for name, position, size in unit:
                entries.append((name, position if size else None, size))
            used += need
            if kind == "open":
                closing = section_end(unit[0][0])
            elif kind == "close":
                closing = None
        replica += 1


def section_end(start):
    return start.replace(b"_START", b"_END")


def write(data, entries, output):
    """Writes the lumps in order, then the directory, atomically."""
    temporary = output + ".part"
    with open(temporary, "wb") as out:
        out.write(b"\0" * 12)
        directory = []
        position = 12
        for name, source, size in entries:
            if source is not None:
                out.write(data[source:source + size])
            elif size:
                out.write(b"\0" * size)
            directory.append(struct.pack("<ii8s", position if size else 0, size, name))
            position += size
        table = position
        out.write(b"".join(directory))
        out.seek(0)
        out.write(struct.pack("<4sii", b"PWAD", len(entries), table))
    os.replace(temporary, output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("source")
    parser.add_argument("output")
    parser.add_argument("--size", type=int, default=256 * 1024 * 1024, help="bytes (default 256 MiB)")
    args = parser.parse_args()
    with open(args.source, "rb") as f:
        data = f.read()
    try:
        entries = build(data, args.size)
    except ValueError as problem:
        sys.exit("make_big_wad: %s: %s" % (args.source, problem))
    write(data, entries, args.output)
    maps = sum(1 for name, _, _ in entries if name.startswith(b"MAP") and name[3:].isdigit())
    print("make_big_wad: %s: %d bytes, %d lumps, %d maps" % (args.output, os.path.getsize(args.output),
                                                          len(entries), maps))


if __name__ == "__main__":
    main()
