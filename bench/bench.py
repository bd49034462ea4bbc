#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Benchmark of tolvek against cp and against python and perl doing the same job.

In one run: builds the tool in release mode (unless --tool names a binary),
prepares the inputs (Debian's freedoom2.wad, a generated 256 MiB WAD made of
its lumps, on request a generated 1 GiB one, a dense 64 MiB file of one
name repeated, and a generated 256 MiB PK3 of its maps and many texture
entries), makes replacement lists of 1, 100 and 1000 pairs whose old names
really occur, checks that the tool's output equals python's chained
bytes.replace byte for byte (for the PK3: that python's zipfile reads every
entry of the result and finds the renamed entries), then times every command with hyperfine (warm
cache, warm-up runs, JSON export) and measures the tool's peak memory with
GNU time. cp is timed in the same run, into a fresh name and over an
existing file, and the tool is timed both ways too: the ratios are what count.

Exit status: 0 when every output matched, 1 on a mismatch or a failed
command, 2 when the benchmark could not be set up.
"""

import argparse
import hashlib
import json
import os
import random
import shlex
import shutil
import struct
import subprocess
import sys
import zipfile

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_DIR)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, BENCH_DIR)
import make_big_wad  # noqa: E402,F401  (run as a program below; imported to fail early when missing)

FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"
SIZES = {"big": 256 * 1024 * 1024, "huge": 1024 * 1024 * 1024}
DENSE_SIZE = 64 * 1024 * 1024
PAIR_COUNTS = (1, 100, 1000)
SEED = 20240611
FILES = {"freedoom2": "fd2.wad", "big": "big.wad", "huge": "huge.wad", "dense": "dense.bin", "pk3": "big.pk3",
         "pk3-f": "big.pk3", "pk3-many": "many.pk3", "lumps": "lumps.wad"}
LABELS = {"freedoom2": "freedoom2.wad, 28.5 MB", "big": "generated, 256 MiB", "huge": "generated, 1 GiB",
          "dense": "AAAAAAAA x 8,388,608 (64 MiB)", "pk3": "generated PK3, 256 MiB",
          "pk3-f": "generated PK3, 256 MiB, -f", "pk3-many": "generated PK3, 205,000 entries of 64 bytes, -f",
          "lumps": "200,000 one-name lumps"}
# The PK3s: the archive, its size and the size of its entries; the tool's options for each.
PK3_FILES = {"pk3": (256 * 1024 * 1024, 64 * 1024), "pk3-f": (256 * 1024 * 1024, 64 * 1024),
             "pk3-many": (40 * 1024 * 1024, 64)}
PK3_OPTIONS = {"pk3": [], "pk3-f": ["-f"], "pk3-many": ["-f"]}
LUMPS = 200000  # the directory of many entries, whose peak memory the table shows
PK3_PAIR_COUNTS = (1, 100)  # the texture entries it holds are fewer than 1000


class Setup(Exception):
    """The benchmark cannot run (build failed, input missing, ...)."""


def log(text):
    print(text, file=sys.stderr, flush=True)


def build_tool(build_dir):
    """Configures and builds the tool in release mode; returns its path."""
    log_path = os.path.join(build_dir, "bench-build.log")
    os.makedirs(build_dir, exist_ok=True)
    steps = [
        ["cmake", "-S", REPO, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DTOLVEK_TESTS=OFF"],
        ["cmake", "--build", build_dir, "--target", "tolvek", "-j4"],
    ]
    with open(log_path, "wb") as out:
        for argv in steps:
            log("build: " + " ".join(argv))
            done = subprocess.run(argv, stdout=out, stderr=subprocess.STDOUT)
            if done.returncode != 0:
                out.flush()
                with open(log_path, "rb") as f:
                    tail = f.read().decode(errors="replace").splitlines()[-25:]
                raise Setup("build failed (%s):\n%s" % (log_path, "\n".join(tail)))
    tool = os.path.join(build_dir, "tolvek")
    if not os.access(tool, os.X_OK):
        raise Setup("build gave no %s" % tool)
    return tool


def name_pools(data):
    """Names that really stand in the file's name fields, by kind.

    Only fields that hold the name NUL-padded exactly count, so the padded
    8 bytes occur in the file; names that text.dat cannot carry are left out,
    and so is "-", the no-texture mark of sidedefs, which no one renames."""
    count, table = struct.unpack_from("<ii", data, 4)
    kinds = {kind: set() for kind in ("wall", "flat", "texture", "patch", "lump")}
    every = set()

    def take(kind, field):
        name = field.split(b"\0", 1)[0]
        if not name:
            return
        every.add(name)
        if (field == name.ljust(8, b"\0") and name != b"-" and b"=" not in name
                and all(0x21 <= c <= 0x7E for c in name)):
            kinds[kind].add(name)

    seen = set()
    for i in range(count):
        entry = table + 16 * i
        position, size = struct.unpack_from("<ii", data, entry)
        field = data[entry + 8:entry + 16]
        take("lump", field)
        lump_name = field.rstrip(b"\0")
        if lump_name not in (b"PNAMES", b"TEXTURE1", b"TEXTURE2", b"SIDEDEFS", b"SECTORS") or size <= 0:
            continue
        lump = data[position:position + size]
        key = (lump_name, hashlib.blake2b(lump, digest_size=16).digest())
        if key in seen:  # the replicas of the big WAD repeat their lumps
            continue
        seen.add(key)
        if lump_name == b"PNAMES" and size >= 4:
            (n,) = struct.unpack_from("<i", lump, 0)
            for k in range(min(n, (size - 4) // 8)):
                take("patch", lump[4 + 8 * k:12 + 8 * k])
        elif lump_name in (b"TEXTURE1", b"TEXTURE2") and size >= 4:
            (n,) = struct.unpack_from("<i", lump, 0)
            for k in range(min(n, (size - 4) // 4)):
                (at,) = struct.unpack_from("<i", lump, 4 + 4 * k)
                if 0 <= at <= size - 8:
                    take("texture", lump[at:at + 8])
        elif lump_name == b"SIDEDEFS":
            for upper, lower, middle in struct.iter_unpack("<4x8s8s8s2x", lump[:size - size % 30]):
                take("wall", upper)
                take("wall", lower)
                take("wall", middle)
        elif lump_name == b"SECTORS":
            for floor, ceiling in struct.iter_unpack("<4x8s8s6x", lump[:size - size % 26]):
                take("flat", floor)
                take("flat", ceiling)
    return {kind: sorted(names) for kind, names in kinds.items()}, every


NAME_FIRST = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
NAME_REST = NAME_FIRST + "0123456789_"
REGEX_SPECIALS = set(b"\\[]^$*./&;")


def make_pairs(pools, every, n, seed):
    """n pairs: old names of the file, mixed across kinds, to made-up names.

    About one pair in twenty renames the new name of an earlier pair again
    (X->Y, then later Y->Z), so list order matters. Deterministic."""
    rng = random.Random(seed * 7919 + n)
    chains = max(1, n // 20) if n >= 10 else 0
    base = n - chains
    order = list(pools)
    rng.shuffle(order)
    queues = {}
    for kind in order:
        names = list(pools[kind])
        rng.shuffle(names)
        queues[kind] = names
    olds, used = [], set()
    if n >= 100:  # names with characters that regexes and escapes must get right
        special = sorted({name for names in pools.values() for name in names
                          if REGEX_SPECIALS & set(name)})
        for name in rng.sample(special, min(3, len(special))):
            olds.append(name)
            used.add(name)
    while len(olds) < base:
        progress = False
        for kind in order:
            queue = queues[kind]
            while queue and queue[-1] in used:
                queue.pop()
            if queue and len(olds) < base:
                name = queue.pop()
                olds.append(name)
                used.add(name)
                progress = True
        if not progress:
            raise Setup("only %d usable names for %d pairs" % (len(olds), n))
    rng.shuffle(olds)
    taken = set(every) | used

    def made_up():
        while True:
            length = rng.randint(4, 8)
            name = (rng.choice(NAME_FIRST) + "".join(rng.choice(NAME_REST) for _ in range(length - 1))).encode()
            if name not in taken:
                taken.add(name)
                return name

    pairs = [(old, made_up()) for old in olds]
    renamed = set()
    for _ in range(chains):
        while True:
            i = rng.randrange(len(pairs))
            if pairs[i][1] not in renamed:
                break
        renamed.add(pairs[i][1])
        pairs.insert(rng.randint(i + 1, len(pairs)), (pairs[i][1], made_up()))
    return pairs


def list_text(pairs):
    return b"".join(old + b"=" + new + b".\r\n" for old, new in pairs)


# ---------------------------------------------------------------- inputs


def write_many_lumps(path, count):
    """A PWAD of `count` lumps of a few bytes, each with a name of its own."""
    data = b"".join(b"ab%d" % (i % 10) for i in range(count))
    directory, position = bytearray(), 12
    for i in range(count):
        directory += struct.pack("<ii8s", position, 3, b"L%07d" % i)
        position += 3
    with open(path, "wb") as f:
        f.write(b"PWAD" + struct.pack("<ii", count, position) + data + directory)


def prepare(work, which, source):
    """The inputs in the work directory; the generated ones are made anew
    when missing or of the wrong size (the generator is deterministic)."""
    if not os.path.exists(source):
        raise Setup("%s is missing (Debian package freedoom, or give --source)" % source)
    paths = {}
    for key in which:
        path = os.path.join(work, FILES[key])
        paths[key] = path
        if key == "freedoom2":
            if not os.path.exists(path) or os.path.getsize(path) != os.path.getsize(source):
                shutil.copyfile(source, path)
        elif key in PK3_FILES:
            if not os.path.exists(path):
                log("generating %s" % path)
                size, entry = PK3_FILES[key]
                subprocess.run([sys.executable, os.path.join(BENCH_DIR, "make_big_pk3.py"), source, path,
                                "--size", str(size), "--entry-bytes", str(entry)], check=True, stdout=subprocess.DEVNULL)
        elif key == "lumps":
            if not os.path.exists(path):
                write_many_lumps(path, LUMPS)
        elif key == "dense":
            if not os.path.exists(path) or os.path.getsize(path) != DENSE_SIZE:
                with open(path, "wb") as f:
                    f.write(b"AAAAAAAA" * (DENSE_SIZE // 8))
        elif not os.path.exists(path) or os.path.getsize(path) != SIZES[key]:
            free = shutil.disk_usage(work).free
            if free < 3 * SIZES[key]:
                raise Setup("%s needs %d MiB free in %s for the file and the outputs" % (key, 3 * SIZES[key] >> 20, work))
            log("generating %s" % path)
            subprocess.run([sys.executable, os.path.join(BENCH_DIR, "make_big_wad.py"), source, path,
                            "--size", str(SIZES[key])], check=True, stdout=subprocess.DEVNULL)
    return paths


def lists_for(key, path, counts, work):
    """(pairs, list path) for each count: names of the file, or the dense file's one pair."""
    if key == "dense":
        list_path = os.path.join(work, "dense-1.dat")
        with open(list_path, "wb") as f:
            f.write(list_text([(b"AAAAAAAA", b"BBBBBBBB")]))
        return [(1, list_path)]
    if key in PK3_FILES:
        with zipfile.ZipFile(path) as z:
            stems = sorted(n[len("textures/"):-len(".png")] for n in z.namelist()
                           if n.startswith("textures/") and n.endswith(".png"))
        out = []
        for n in (c for c in counts if c in PK3_PAIR_COUNTS):
            list_path = os.path.join(work, "%s-%d.dat" % (key, n))
            with open(list_path, "wb") as f:
                f.write(list_text([(stem.encode("latin-1"), b"PK%05d" % i) for i, stem in enumerate(stems[:n])]))
            out.append((n, list_path))
        return out
    with open(path, "rb") as f:
        data = f.read()
    pools, every = name_pools(data)
    out = []
    for n in counts:
        list_path = os.path.join(work, "%s-%d.dat" % (key, n))
        with open(list_path, "wb") as f:
            f.write(list_text(make_pairs(pools, every, n, SEED)))
        out.append((n, list_path))
    return out


# ---------------------------------------------------------------- measuring


def q(*argv):
    return " ".join(shlex.quote(a) for a in argv)


def hyperfine(commands, work, runs, warmup, export):
    """Mean seconds of each (name, command, prepare) with hyperfine, in its JSON export."""
    argv = ["hyperfine", "--style", "none", "--warmup", str(warmup), "--runs", str(runs), "--export-json", export]
    for _, _, prepare_command in commands:
        argv += ["--prepare", prepare_command or "true"]
    for name, command, _ in commands:
        argv += ["--command-name", name, command]
    done = subprocess.run(argv, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("hyperfine failed: %s" % done.stderr.decode(errors="replace")[-2000:])
    with open(export) as f:
        results = json.load(f)["results"]
    return {r["command"]: r for r in results}


def peak_kib(command, work):
    """The command's peak resident memory in KiB, from GNU time."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", command], cwd=work,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (command, done.stderr.decode(errors="replace")[-500:]))
    return int(done.stderr.decode().strip().splitlines()[-1])


def same_bytes(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def archive_sound(original, result, n):
    """Whether python's zipfile reads every entry of the result, with as many
    entries as the original, and n renamed texture entries."""
    with zipfile.ZipFile(original) as given, zipfile.ZipFile(result) as after:
        if after.testzip() is not None or len(after.namelist()) != len(given.namelist()):
            return False
        renamed = [name for name in after.namelist() if name.startswith("textures/PK")]
        return len(renamed) == n


def run_cell(tool, key, path, n, list_path, work, options):
    """Checks the tool's output against python's, then times one file and list."""
    ref, out, scratch = (os.path.join(work, name) for name in ("ref.wad", "out.wad", "over.wad"))
    python = q(sys.executable, os.path.join(BENCH_DIR, "replace.py"), list_path, path, ref)
    # python takes a pass per pair: past --check-limit bytes times pairs the output goes unchecked.
    checked = os.path.getsize(path) * n <= options.check_limit
    archive = key in PK3_FILES
    if checked and not archive:
        subprocess.run(python, shell=True, cwd=work, check=True)
    extra = PK3_OPTIONS.get(key, [])
    tool_to = lambda target, binary=tool: q(binary, "-q", *extra, "-l", list_path, path, target)  # noqa: E731
    done = subprocess.run(tool_to(out), shell=True, cwd=work, capture_output=True)
    replaced = done.stdout.decode(errors="replace").strip()
    if done.returncode != 0 or (checked and not (archive_sound(path, out, n) if archive else same_bytes(out, ref))):
        raise RuntimeError("%s, %d pairs: the output differs from python's (%s)" % (key, n, done.stderr[-300:]))
    shutil.copyfile(path, scratch)  # the existing target, replaced by every run
    fresh = "rm -f " + q(out)
    commands = [
        ("cp fresh", q("cp", path, out), fresh),
        ("tolvek fresh", tool_to(out), fresh),
        ("cp existing", q("cp", path, scratch), None),
        ("tolvek existing", tool_to(scratch), None),
    ]
    if options.baseline:  # another build of the tool, timed in the same run
        commands.append(("baseline fresh", tool_to(out, options.baseline), fresh))
        commands.append(("baseline existing", tool_to(scratch, options.baseline), None))
    # The peers take a pass per pair over the whole file: on large files only the first list.
    limit = options.peer_pairs if key == "freedoom2" else 1
    if options.peers and n <= limit and not archive:
        commands.append(("python", python, None))
        commands.append(("perl", q("perl", os.path.join(BENCH_DIR, "replace.pl"), list_path, path, ref), None))
    runs = options.runs if os.path.getsize(path) < (512 << 20) else max(3, options.runs // 3)
    results = hyperfine(commands, work, runs, options.warmup, os.path.join(options.json_dir, "%s-%d.json" % (key, n)))
    row = {"file": key, "pairs": n, "replaced": replaced, "peak_kib": peak_kib(tool_to(out), work), "checked": checked}
    if options.baseline:
        row["baseline_peak_kib"] = peak_kib(tool_to(out, options.baseline), work)
    for name, _, _ in commands:
        row[name] = results[name]["mean"]
    for name in (out, scratch, ref):
        if os.path.exists(name):
            os.remove(name)
    return row


def table(rows):
    baseline = any("baseline fresh" in r for r in rows)
    head = ("| file | pairs | replaced | cp fresh | tolvek fresh | ratio | cp existing | tolvek existing | ratio "
            + ("| baseline fresh | ratio | baseline existing | ratio | tolvek / baseline " if baseline else "")
            + "| python | perl | python / tolvek | peak memory "
            + ("| baseline peak | peak / baseline " if baseline else "") + "|")
    lines = [head, "|" + "---|" * (head.count("|") - 1)]
    last = None
    for r in rows:
        label = LABELS[r["file"]] if r["file"] != last else ""
        last = r["file"]
        count = r["replaced"].split()[1] if r["replaced"].startswith("Replaced ") else r["replaced"]
        cells = [label, str(r["pairs"]) + ("" if r["checked"] else " (unchecked)"),
                 "{:,}".format(int(count)) if count.isdigit() else count]
        for a, b in (("cp fresh", "tolvek fresh"), ("cp existing", "tolvek existing")):
            cells += ["%.3f" % r[a], "%.3f" % r[b], "%.2f" % (r[b] / r[a])]
        if baseline:  # the baseline against cp, as the tool's ratios are
            for a, b in (("cp fresh", "baseline fresh"), ("cp existing", "baseline existing")):
                cells += ["%.3f" % r[b], "%.2f" % (r[b] / r[a])]
            cells.append("%.2f" % (r["tolvek fresh"] / r["baseline fresh"]))
        peers = [r.get("python"), r.get("perl")]
        cells += ["%.3f" % p if p else "–" for p in peers]
        cells.append("%.1f" % (r["python"] / r["tolvek fresh"]) if r.get("python") else "–")
        cells.append("%.1f MiB" % (r["peak_kib"] / 1024))
        if baseline:
            cells += ["%.1f MiB" % (r["baseline_peak_kib"] / 1024), "%.2f" % (r["peak_kib"] / r["baseline_peak_kib"])]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", help="a built tolvek (default: build one in release mode)")
    parser.add_argument("--files", default="freedoom2,big,dense,pk3,pk3-f,pk3-many,lumps",
                        help="comma-separated: freedoom2, big (256 MiB), huge (1 GiB), dense, pk3 (256 MiB, a blind run), "
                             "pk3-f (the same with -f), pk3-many (200,000 small entries, -f), lumps (200,000 one-name lumps) "
                             "(default freedoom2,big,dense,pk3,pk3-f,pk3-many,lumps)")
    parser.add_argument("--pairs", default=",".join(map(str, PAIR_COUNTS)), help="comma-separated pair counts")
    parser.add_argument("--runs", type=int, default=10, help="timed runs per command (a third for 1 GiB)")
    parser.add_argument("--warmup", type=int, default=2, help="warm-up runs per command")
    parser.add_argument("--check-limit", type=float, default=300 * 2**30,
                        help="check the output against python's up to this many bytes times pairs (default 300 GiB)")
    parser.add_argument("--no-peers", dest="peers", action="store_false", help="time only cp and the tool")
    parser.add_argument("--baseline", help="another build of the tool, timed beside it in the same run (its ratios to cp)")
    parser.add_argument("--peer-pairs", type=int, default=100, help="on freedoom2.wad, time python and perl up to this many pairs (elsewhere: 1)")
    parser.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "tolvek-bench"),
                        help="work directory (inputs are kept there; outputs are removed)")
    parser.add_argument("--source", default=FREEDOOM2, help="the IWAD the generated WADs are made of")
    parser.add_argument("--json-dir", help="where hyperfine's JSON exports go (default: WORK/json)")
    options = parser.parse_args()
    try:
        for program in ("hyperfine", "/usr/bin/time", "perl", "cmp"):
            if shutil.which(program) is None:
                raise Setup("%s is missing (Debian packages hyperfine, time, perl, diffutils)" % program)
        os.makedirs(options.work, exist_ok=True)
        options.json_dir = options.json_dir or os.path.join(options.work, "json")
        os.makedirs(options.json_dir, exist_ok=True)
        tool = os.path.abspath(options.tool) if options.tool else build_tool(os.path.join(options.work, "build"))
        if options.baseline:
            options.baseline = os.path.abspath(options.baseline)
            if not os.access(options.baseline, os.X_OK):
                raise Setup("--baseline %s is no program" % options.baseline)
        which = [w for w in options.files.split(",") if w]
        unknown = [w for w in which if w not in FILES]
        if unknown:
            raise Setup("unknown --files: %s" % ", ".join(unknown))
        paths = prepare(options.work, which, options.source)
        counts = [int(n) for n in options.pairs.split(",")]
    except Setup as problem:
        log("bench: %s" % problem)
        return 2
    rows = []
    try:
        for key in which:
            for n, list_path in lists_for(key, paths[key], counts, options.work):
                log("timing %s with %d pairs" % (key, n))
                rows.append(run_cell(tool, key, paths[key], n, list_path, options.work, options))
                log(json.dumps(rows[-1]))
    except (RuntimeError, subprocess.CalledProcessError) as problem:
        log("bench: %s" % problem)
        return 1
    print("Means in seconds (hyperfine, %d warm-up runs); fresh: into a name that does not exist; existing: over an"
          " existing file; peak memory of the tool from GNU time." % options.warmup)
    print(table(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
