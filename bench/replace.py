#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The benchmark's reference: the job done with chained bytes.replace.

Usage: replace.py LIST ORIGINAL NEW
LIST holds entries OLD=NEW. each followed by a line end; every name is
NUL-padded to 8 bytes and the pairs are applied one after the other, each
to the result of the ones before, as the tool does.
"""
import sys


def read_pairs(path):
    with open(path, "rb") as f:
        text = f.read()
    pairs = []
    for line in text.replace(b"\r\n", b"\n").split(b"\n"):
        if not line:
            continue
        old, _, rest = line.partition(b"=")
        new, dot, _ = rest.partition(b".")
        if not dot or not 1 <= len(old) <= 8 or not 1 <= len(new) <= 8:
            sys.exit("replace.py: %s: bad entry %r" % (path, line))
        pairs.append((old.ljust(8, b"\0"), new.ljust(8, b"\0")))
    return pairs


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: replace.py LIST ORIGINAL NEW")
    pairs = read_pairs(sys.argv[1])
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    for old, new in pairs:
        data = data.replace(old, new)
    with open(sys.argv[3], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
