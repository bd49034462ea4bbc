#!/usr/bin/env python3
"""Benchmark of tolvek against cp, python, perl, GNU sed and bbe.

In one run: builds the tool in release mode (unless --tool names a binary),
prepares the WADs (Debian's freedoom2.wad and a generated 256 MiB PWAD made
of its lumps), makes replacement lists of 1, 10, 100 and 1000 pairs whose old
names really occur in the file, times every command with a warm cache,
checks that every output is byte-identical to python's chained
bytes.replace, and prints a table of medians and ratios.

The machine is noisy: the ratios, measured in the same run, are what count.
Exit status: 0 when every output matched, 1 on a mismatch or a failed
command, 2 when the benchmark could not be set up.
"""

import argparse
import hashlib
import json
import os
import random
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import threading
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_DIR)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, BENCH_DIR)
import make_big_wad  # noqa: E402

FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"
BIG_SIZE = 256 * 1024 * 1024
PAIR_COUNTS = (1, 10, 100, 1000)
SEED = 20240611
PEERS = ("python", "perl", "sed", "bbe")
COMMANDS = ("tool", "cp") + PEERS

# Short names: the dialogue reads file names of at most 13 characters.
FILES = {
    "freedoom2": "fd2.wad",
    "big": "big.wad",
}
LIST_NAME = "text.dat"


class Setup(Exception):
    """The benchmark cannot run (build failed, input missing, ...)."""


def log(text):
    print(text, flush=True)


# ---------------------------------------------------------------- the tool


def tool_invocation(tool, form, list_name, original, new):
    """argv and standard input of one run of the tool in the work directory.

    The dialogue reads the list from text.dat in the current directory, so
    list_name must be that file there; the command line names it."""
    if form == "cli":
        return [tool, "-q", "-l", list_name, original, new], None
    if list_name != LIST_NAME:
        raise ValueError("the dialogue reads %s only" % LIST_NAME)
    return [tool], ("%s\n%s\n" % (original, new)).encode()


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


# ---------------------------------------------------------------- inputs


def file_stamp(path):
    st = os.stat(path)
    return "%d:%d" % (st.st_size, st.st_mtime_ns)


def prepare_files(work, which, source):
    """Puts the WADs into the work directory (cached between runs)."""
    if not os.path.exists(source):
        raise Setup("%s is missing (Debian package freedoom, or give --source)" % source)
    wanted = {}
    fd2 = os.path.join(work, FILES["freedoom2"])
    if not os.path.exists(fd2) or file_stamp(fd2) != file_stamp(source):
        shutil.copy2(source, fd2)
    if "freedoom2" in which:
        wanted["freedoom2"] = fd2
    if "big" in which:
        big = os.path.join(work, FILES["big"])
        stamp_path = big + ".stamp"
        with open(os.path.join(BENCH_DIR, "make_big_wad.py"), "rb") as f:
            generator = hashlib.sha256(f.read()).hexdigest()
        stamp = "%s %s %d" % (generator, file_stamp(source), BIG_SIZE)
        old = open(stamp_path).read() if os.path.exists(stamp_path) else ""
        if old != stamp or not os.path.exists(big) or os.path.getsize(big) != BIG_SIZE:
            log("generating %s" % big)
            subprocess.run([sys.executable, os.path.join(BENCH_DIR, "make_big_wad.py"), source, big,
                            "--size", str(BIG_SIZE)], check=True)
            with open(stamp_path, "w") as f:
                f.write(stamp)
        wanted["big"] = big
    return wanted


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


# ---------------------------------------------------------------- peers' scripts


def sed_escaped(name8, specials):
    """name8 for a sed script: NUL and bytes outside printable ASCII as \\xHH,
    the characters special where it stands backslashed."""
    out = []
    for c in name8:
        ch = chr(c)
        if c == 0:
            out.append("\\x00")
        elif ch in specials:
            out.append("\\" + ch)
        elif 0x21 <= c <= 0x7E:
            out.append(ch)
        else:
            out.append("\\x%02x" % c)
    return "".join(out)


def sed_regex(name8):
    return sed_escaped(name8, "\\.[*^$/")


def sed_replacement(name8):
    return sed_escaped(name8, "\\&/")


def sed_script(pairs):
    """GNU sed: the whole file is gathered into the pattern space first (the
    lines joined by their own newlines give back the bytes), then one s///g
    per pair in list order."""
    lines = [":a", "$!{", "N", "ba", "}"]
    for old, new in pairs:
        lines.append("s/%s/%s/g" % (sed_regex(old.ljust(8, b"\0")), sed_replacement(new.ljust(8, b"\0"))))
    return ("\n".join(lines) + "\n").encode("latin-1")


def bbe_string(name8):
    return "".join(chr(c) if chr(c).isalnum() and c < 0x80 else "\\x%02x" % c for c in name8)


def bbe_stages(pairs, original):
    """bbe applies all the commands of one run at each byte in turn, which is
    not list order (s/b/Q/ then s/aQ/R/ leaves "aQ" for "ab"): one bbe per
    pair in a pipeline gives the chained result."""
    stages = []
    for old, new in pairs:
        stages.append(["bbe", "-e", "s/%s/%s/" % (bbe_string(old.ljust(8, b"\0")),
                                                  bbe_string(new.ljust(8, b"\0")))])
    stages[0].append(original)
    return stages


# ---------------------------------------------------------------- running


class Result:
    def __init__(self):
        self.seconds = None
        self.returncodes = []
        self.maxrss_kib = None
        self.timed_out = False


def run_stages(stages, cwd, stdin_bytes=None, stdout_path=None, stderr_path=None, env=None, timeout=None):
    """Runs a pipeline of commands and times it from the first start to the
    last exit; the rusage is the first command's, from os.wait4."""
    result = Result()
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    err = open(stderr_path, "wb") if stderr_path else subprocess.DEVNULL
    procs = []
    timer = None

    def kill_all():
        result.timed_out = True
        for p in procs:
            try:
                p.kill()
            except OSError:
                pass

    try:
        start = time.perf_counter()
        previous = None
        for i, argv in enumerate(stages):
            last = i == len(stages) - 1
            if i == 0:
                stdin = subprocess.PIPE if stdin_bytes is not None else subprocess.DEVNULL
            else:
                stdin = previous.stdout
            p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin,
                                 stdout=out if last else subprocess.PIPE, stderr=err)
            if previous is not None:
                previous.stdout.close()
            procs.append(p)
            previous = p
        if timeout:
            timer = threading.Timer(timeout, kill_all)
            timer.start()
        if stdin_bytes is not None:
            try:
                procs[0].stdin.write(stdin_bytes)
                procs[0].stdin.close()
            except BrokenPipeError:
                pass
        for i, p in enumerate(procs):
            try:
                _, status, usage = os.wait4(p.pid, 0)
            except BaseException:  # interrupted: leave no command of ours running
                kill_all()
                for q in procs[i:]:
                    os.waitpid(q.pid, 0)
                raise
            p.returncode = os.waitstatus_to_exitcode(status)
            result.returncodes.append(p.returncode)
            if i == 0:
                result.maxrss_kib = usage.ru_maxrss
        result.seconds = time.perf_counter() - start
    finally:
        if timer:
            timer.cancel()
        for f in (out, err):
            if f is not subprocess.DEVNULL:
                f.close()
    return result


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 22):
            pass


def first_difference(a, b):
    """None when the two files hold the same bytes, else a description."""
    if not os.path.exists(b):
        return "no output file"
    size_a, size_b = os.path.getsize(a), os.path.getsize(b)
    with open(a, "rb") as fa, open(b, "rb") as fb:
        offset = 0
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                k = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
                return "first difference at byte %d (sizes %d and %d)" % (offset + k, size_a, size_b)
            if not x:
                return None
            offset += len(x)


def summary_count(path):
    try:
        with open(path, "rb") as f:
            text = f.read()
    except OSError:
        return None
    found = re.findall(rb"Replaced (\d+) Strings\.", text)
    return int(found[-1]) if found else None


class Cell:
    """One file with one list: every command's times and checks."""

    def __init__(self, file_key, pairs_count):
        self.file = file_key
        self.pairs = pairs_count
        self.times = {c: [] for c in COMMANDS}
        self.notes = {}
        self.maxrss_kib = None
        self.replaced = None
        self.failures = []


def make_commands(cell_pairs, original, work, options):
    """The commands of one cell: name -> (stages, stdin, stdout, output file, env)."""
    c_env = dict(os.environ, LC_ALL="C")
    commands = {}
    if options.tool:
        argv, stdin = tool_invocation(options.tool, options.tool_form, LIST_NAME, original, "out-tool.wad")
        commands["tool"] = ([argv], stdin, "tool.stdout", "out-tool.wad", None)
    commands["cp"] = ([["cp", original, "out-cp.wad"]], None, None, "out-cp.wad", None)
    commands["python"] = ([[sys.executable, os.path.join(BENCH_DIR, "replace.py"), LIST_NAME, original,
                            "out-python.wad"]], None, None, "out-python.wad", None)
    commands["perl"] = ([["perl", os.path.join(BENCH_DIR, "replace.pl"), LIST_NAME, original, "out-perl.wad"]],
                        None, None, "out-perl.wad", None)
    commands["sed"] = ([["sed", "-f", "bench.sed", original]], None, "out-sed.wad", "out-sed.wad", c_env)
    commands["bbe"] = (bbe_stages(cell_pairs, original), None, "out-bbe.wad", "out-bbe.wad", c_env)
    return commands


def tool_peak_memory(command, work):
    """The tool's peak resident memory in KiB, from one more run under GNU
    time. (A child's own rusage is no good here: on Linux it keeps the high
    water mark of the python process it was forked from.)"""
    if not os.path.exists("/usr/bin/time"):
        return None
    stages, stdin, stdout_name, output_name, env = command
    rss_path = os.path.join(work, "tool.rss")
    argv = ["/usr/bin/time", "-f", "%M", "-o", rss_path] + stages[0]
    done = subprocess.run(argv, cwd=work, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        with open(rss_path) as f:
            kib = int(f.read().split()[-1])
    except (OSError, ValueError, IndexError):
        return None
    finally:
        for name in (rss_path, os.path.join(work, output_name)):
            if os.path.exists(name):
                os.unlink(name)
    return kib if done.returncode == 0 else None


def run_cell(cell, pairs, path, work, options, history):
    """Times every command on one file with one list, round-robin, so that
    the noise of the machine falls on all of them alike."""
    original = os.path.basename(path)
    with open(os.path.join(work, LIST_NAME), "wb") as f:
        f.write(list_text(pairs))
    with open(os.path.join(work, "bench.sed"), "wb") as f:
        f.write(sed_script(pairs))
    commands = make_commands(pairs, original, work, options)
    reference = os.path.join(work, "ref.wad")
    warm(path)

    order = ["python"] + [c for c in COMMANDS if c != "python" and c in commands]
    target = {}
    for name in order:
        if name in ("python", "tool", "cp"):
            continue
        previous = history.get((cell.file, name))
        if previous:
            pairs_before, seconds_before = previous
            estimate = seconds_before * cell.pairs / pairs_before
            if estimate > options.cap:
                target[name] = 0
                cell.notes[name] = "skipped: about %.0f s a run, over the %.0f s cap" % (estimate, options.cap)
    done = {name: 0 for name in order}
    while True:
        ran = False
        for name in order:
            if target.get(name, 1) <= done[name]:
                continue
            stages, stdin, stdout, output, env = commands[name]
            output_path = os.path.join(work, output)
            if os.path.exists(output_path):
                os.unlink(output_path)
            os.sync()
            limit = options.reference_timeout if name == "python" else max(3 * options.cap, 60)
            stdout_path = os.path.join(work, stdout) if stdout else None
            stderr_path = os.path.join(work, name + ".stderr")
            result = run_stages(stages, work, stdin, stdout_path, stderr_path, env, limit)
            done[name] += 1
            ran = True
            problem = None
            if result.timed_out:
                problem = "killed after %d s" % limit
            elif any(result.returncodes):
                problem = "exit status %s" % ",".join(str(r) for r in result.returncodes if r) + \
                    stderr_tail(stderr_path)
            if name == "python":
                if problem:
                    raise Setup("the python reference failed on %s/%d: %s" % (cell.file, cell.pairs, problem))
                if done[name] == 1:
                    os.replace(output_path, reference)
                    output_path = reference
            if not problem and name != "cp":
                problem = first_difference(reference, output_path)
                if problem:
                    problem = "output differs from python's: " + problem
                    kept = os.path.join(work, "mismatch-%s-%s-%d.wad" % (name, cell.file, cell.pairs))
                    if os.path.exists(output_path):
                        os.replace(output_path, kept)
                        problem += " (kept as %s)" % kept
            if problem:
                cell.failures.append("%s: %s" % (name, problem))
                cell.notes[name] = "FAILED"
                target[name] = 0
                continue
            cell.times[name].append(result.seconds)
            if name == "tool":
                cell.maxrss_kib = max(cell.maxrss_kib or 0, result.maxrss_kib)
                cell.replaced = summary_count(stdout_path)
            if done[name] == 1 and name not in target:
                # Fast commands get options.runs runs; slow ones as many as the budget holds.
                target[name] = max(1, min(options.runs, int(options.budget // max(result.seconds, 1e-6))))
            if output_path != reference and os.path.exists(output_path):
                os.unlink(output_path)
        if not ran:
            break
    if "tool" in commands:
        measured = tool_peak_memory(commands["tool"], work)
        if measured is not None:
            cell.maxrss_kib = measured
    for name in order:
        if cell.times[name]:
            history[(cell.file, name)] = (cell.pairs, statistics.median(cell.times[name]))
    if os.path.exists(reference):
        os.unlink(reference)


def stderr_tail(path):
    try:
        with open(path, "rb") as f:
            text = f.read().decode(errors="replace").strip().splitlines()
    except OSError:
        return ""
    return (": " + " | ".join(text[-3:])) if text else ""


# ---------------------------------------------------------------- self-check


def check_peers(work):
    """The escapes of sed and bbe, and the scripts of python and perl, on names
    with every character that a regex or an escape could get wrong, and on
    chains that need list order."""
    names = [b"VILE[1", b"VILE\\2", b"VILE]3", b"A.B*C$D", b"^X/Y&Z;", b"ab", b"STEP1", b"PQRSTUVW"]
    pairs = [(b"VILE[1", b"N\\EW1"), (b"VILE\\2", b"N&EW2"), (b"VILE]3", b"N/EW3"), (b"A.B*C$D", b"W;X"),
             (b"^X/Y&Z;", b"Q"), (b"ab", b"XY"), (b"XY", b"ZW"), (b"STEP1", b"S2"), (b"PQRSTUVW", b"ZZZZZZZZ"),
             (b"S2", b"STEP1")]
    blob = bytearray()
    rng = random.Random(SEED)
    for k in range(400):
        blob += rng.choice(names).ljust(8, b"\0")
        blob += bytes(rng.choice(b"\0\n\0AbP\\[.") for _ in range(rng.randint(0, 5)))
    blob += b"PPQRSTUVW" + b"Z" * 16 + b"ab\0\0\0\0\0\0" + b"\n"
    sample = os.path.join(work, "check.bin")
    with open(sample, "wb") as f:
        f.write(bytes(blob))
    with open(os.path.join(work, LIST_NAME), "wb") as f:
        f.write(list_text(pairs))
    with open(os.path.join(work, "bench.sed"), "wb") as f:
        f.write(sed_script(pairs))
    expected = bytes(blob)
    for old, new in pairs:
        expected = expected.replace(old.ljust(8, b"\0"), new.ljust(8, b"\0"))
    options = argparse.Namespace(tool=None)
    commands = make_commands(pairs, "check.bin", work, options)
    bad = []
    for name in PEERS:
        stages, stdin, stdout, output, env = commands[name]
        result = run_stages(stages, work, stdin, os.path.join(work, stdout) if stdout else None,
                            os.path.join(work, name + ".stderr"), env, 60)
        path = os.path.join(work, output)
        got = open(path, "rb").read() if os.path.exists(path) else None
        if any(result.returncodes) or got != expected:
            bad.append(name)
        if os.path.exists(path):
            os.unlink(path)
    os.unlink(sample)
    return bad


# ---------------------------------------------------------------- report


def median(values):
    return statistics.median(values) if values else None


def table(cells):
    head = ["file", "pairs", "replaced", "tool s", "cp s", "tool/cp", "python s", "py/tool", "perl s", "pl/tool",
            "sed s", "sed/tool", "bbe s", "bbe/tool", "tool MiB"]
    rows = []
    for cell in cells:
        m = {name: median(cell.times[name]) for name in COMMANDS}

        def secs(name):
            if m[name] is None:
                return "fail" if cell.notes.get(name) == "FAILED" else "-"
            return "%.3f" % m[name] + ("" if len(cell.times[name]) > 1 else "*")

        def ratio(a, b):
            return "%.1f" % (m[a] / m[b]) if m[a] and m[b] else "-"

        rows.append([cell.file, str(cell.pairs), "-" if cell.replaced is None else str(cell.replaced),
                     secs("tool"), secs("cp"), ratio("tool", "cp"),
                     secs("python"), ratio("python", "tool"), secs("perl"), ratio("perl", "tool"),
                     secs("sed"), ratio("sed", "tool"), secs("bbe"), ratio("bbe", "tool"),
                     "-" if cell.maxrss_kib is None else "%.1f" % (cell.maxrss_kib / 1024)])
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    lines = ["  ".join(h.rjust(w) for h, w in zip(head, widths))]
    lines += ["  ".join(v.rjust(w) for v, w in zip(r, widths)) for r in rows]
    return "\n".join(lines)


def versions():
    def first_line(argv):
        try:
            out = subprocess.run(argv, capture_output=True, text=True).stdout.strip().splitlines()
            return out[0] if out else "?"
        except OSError:
            return "missing"
    perl = subprocess.run(["perl", "-e", "print $^V"], capture_output=True, text=True).stdout
    return "python %s, perl %s, %s, %s, %d cores" % (
        sys.version.split()[0], perl, first_line(["sed", "--version"]), first_line(["bbe", "--version"]),
        os.cpu_count() or 0)


# ---------------------------------------------------------------- main


def main():
    # A terminated benchmark ends its commands too (see run_stages).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser(description="Benchmark of tolvek against cp, python, perl, sed and bbe.")
    parser.add_argument("--quick", action="store_true", help="fewer runs, tighter caps (a few minutes)")
    parser.add_argument("--runs", type=int, help="runs of a fast command (default 5, quick 3)")
    parser.add_argument("--tool", help="bench this tolvek binary; skip the build")
    parser.add_argument("--no-tool", action="store_true", help="bench the other commands only")
    parser.add_argument("--tool-form", choices=("dialogue", "cli"), default="dialogue",
                        help="how to give the tool its files (default: the dialogue on stdin)")
    parser.add_argument("--files", choices=("freedoom2", "big", "all"), default="all")
    parser.add_argument("--source", default=FREEDOOM2, help="the freedoom2.wad to use (default: %(default)s)")
    parser.add_argument("--pairs", help="comma-separated pair counts (default 1,10,100,1000)")
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build-bench"),
                        help="where the tool is built (default: build-bench in the repository)")
    parser.add_argument("--scratch", help="inputs and outputs (default: BUILD_DIR/scratch)")
    parser.add_argument("--cap", type=float, help="skip a peer whose run is expected to take longer (s)")
    parser.add_argument("--budget", type=float, help="seconds of runs per command and cell before fewer runs")
    options = parser.parse_args()

    options.runs = options.runs or (3 if options.quick else 5)
    options.cap = options.cap or (30.0 if options.quick else 150.0)
    options.budget = options.budget or (8.0 if options.quick else 30.0)
    options.reference_timeout = 3600
    if options.runs < 1:
        parser.error("--runs must be at least 1")
    which = ("freedoom2", "big") if options.files == "all" else (options.files,)
    if options.pairs:
        counts = tuple(int(x) for x in options.pairs.split(","))
    else:
        counts = PAIR_COUNTS
    # A quick run leaves out the slowest cell: python alone needs minutes there.
    limits = {"big": 100} if options.quick else {}

    missing = [p for p in ("cp", "perl", "sed", "bbe", "cmake") if not shutil.which(p)]
    if missing:
        log("bench: missing programs: %s" % ", ".join(missing))
        return 2
    started = time.perf_counter()
    try:
        if options.no_tool:
            options.tool = None
        elif options.tool:
            options.tool = os.path.abspath(options.tool)
            if not os.access(options.tool, os.X_OK):
                raise Setup("%s is not an executable" % options.tool)
        else:
            options.tool = build_tool(os.path.abspath(options.build_dir))
        scratch = os.path.abspath(options.scratch or os.path.join(options.build_dir, "scratch"))
        work = os.path.join(scratch, "work")
        os.makedirs(work, exist_ok=True)
        for stale in os.listdir(work):
            if stale.startswith("out-"):
                os.unlink(os.path.join(work, stale))
        bad = check_peers(work)
        if bad:
            raise Setup("the peers disagree with python on the escaping check: %s" % ", ".join(bad))
        log("peers' escaping check: python, perl, sed and bbe agree")
        paths = prepare_files(work, which, options.source)

        cells, history = [], {}
        for file_key in which:
            path = paths[file_key]
            with open(path, "rb") as f:
                data = f.read()
            pools, every = name_pools(data)
            del data
            log("%s: %d bytes; usable names: %s" % (file_key, os.path.getsize(path),
                                                   ", ".join("%s %d" % (k, len(v)) for k, v in pools.items())))
            for n in counts:
                if n > limits.get(file_key, n):
                    continue
                pairs = make_pairs(pools, every, n, SEED)
                cell = Cell(file_key, n)
                t0 = time.perf_counter()
                run_cell(cell, pairs, path, work, options, history)
                cells.append(cell)
                log("  %s, %d pairs: %.0f s%s" % (file_key, n, time.perf_counter() - t0,
                                                  "; FAILED: " + "; ".join(cell.failures) if cell.failures else ""))
    except Setup as problem:
        log("bench: %s" % problem)
        return 2

    log("")
    log("tolvek benchmark, %s" % versions())
    log("tool: %s (%s form)" % (options.tool or "not run", options.tool_form))
    log("medians of runs in seconds; * = one run; X/tool = how many times faster the tool is; "
        "tool/cp = the tool's time over cp's; tool MiB = the tool's peak resident memory")
    log("bbe: one process per pair in a pipeline (one bbe applies its commands byte by byte, not in list "
        "order); they run side by side on several cores")
    log(table(cells))
    notes = [(cell, name, note) for cell in cells for name, note in cell.notes.items() if note != "FAILED"]
    for cell, name, note in notes:
        log("note: %s/%d %s: %s" % (cell.file, cell.pairs, name, note))
    failures = [(cell, f) for cell in cells for f in cell.failures]
    for cell, failure in failures:
        log("MISMATCH/FAILURE: %s/%d %s" % (cell.file, cell.pairs, failure))
    results = os.path.join(scratch, "results.json")
    with open(results, "w") as f:
        json.dump([{"file": c.file, "pairs": c.pairs, "times": c.times, "notes": c.notes, "replaced": c.replaced,
                    "tool_maxrss_kib": c.maxrss_kib, "failures": c.failures} for c in cells], f, indent=1)
    log("total %.0f s; results in %s" % (time.perf_counter() - started, results))
    if failures:
        log("bench: %d FAILURES: outputs must equal python's byte for byte" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
