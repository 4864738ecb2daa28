"""Running zem from the command-line tests: the host binary directly, zem.exe through the
cross-compiling emulator (Wine), which wants Windows paths; the JSON listing parsed; and the
file trees the tests (these and the installer's) write, read back and compare."""

import argparse
import json
import os
import shutil
import struct
import subprocess
import tempfile
import time


class Zem:
    def __init__(self, binary, emulator=None):
        self.binary = binary
        self.emulator = emulator

    def path(self, p):
        """A path as the program under test takes it (Wine maps / to drive Z:)."""
        p = os.path.abspath(p)
        return "Z:" + p.replace("/", "\\") if self.emulator else p

    def run(self, *args, cwd=None):
        command = ([self.emulator] if self.emulator else []) + [self.binary] + list(args)
        # Files, not pipes: a wineserver started by the run inherits them and lives on for a
        # while, and reading a pipe to its end would wait for it.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err, timeout=600)
            out.seek(0)
            err.seek(0)
            return result.returncode, out.read(), err.read()

    def list_json(self, archive):
        """(exit code, comment, rows, message pairs) of `zem --message-ids l --json`."""
        code, out, err = self.run("--message-ids", "l", "--json", self.path(archive))
        lines = out.decode("utf-8").splitlines()
        if not lines:
            raise AssertionError("no listing: exit %d, stderr %r" % (code, err))
        head = json.loads(lines[0])
        rows = [json.loads(line) for line in lines[1:]]
        return code, head["comment"], rows, message_pairs(err)


def message_pairs(stderr):
    """The [number, argument] pairs that --message-ids puts before every log line."""
    pairs = []
    decoder = json.JSONDecoder()
    for line in stderr.decode("utf-8", "replace").splitlines():
        if line.startswith("["):
            pair, _ = decoder.raw_decode(line)
            pairs.append(tuple(pair))
    return pairs


def check(condition, what, failures):
    if not condition:
        failures.append(what)


def write_tree(root, files):
    """Writes {relative '/' path: bytes} below root, making the folders."""
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def tree_of(root):
    """({relative '/' path: bytes} of every file below root, the set of folders below it)."""
    files, dirs = {}, set()
    for parent, subdirs, names in os.walk(root):
        rel = os.path.relpath(parent, root)
        for d in subdirs:
            dirs.add(os.path.normpath(os.path.join(rel, d)).replace(os.sep, "/"))
        for n in names:
            with open(os.path.join(parent, n), "rb") as f:
                files[os.path.normpath(os.path.join(rel, n)).replace(os.sep, "/")] = f.read()
    return files, dirs


def make_writable(root):
    """Tests leave read-only files behind; they must go with their folder."""
    for parent, _, names in os.walk(root):
        for n in names:
            os.chmod(os.path.join(parent, n), 0o644)


def fresh_dir(work, name):
    """An empty folder work/name, whatever was there before."""
    path = os.path.join(work, name)
    make_writable(path)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


# The round-trip tree: ASCII, Chinese, emoji and Latin names, a read-only file, an empty
# file, nested and empty folders, and a file beside the top folder.
TREE_FILES = {
    "top/ascii.txt": b"plain text\r\n" * 10,
    "top/中文名.txt": "中文".encode("utf-8") * 100,
    "top/emoji\U0001F600.bin": bytes(range(256)) * 3,
    "top/Ünïcödé déjà vu.txt": b"u",
    "top/readonly.txt": b"do not touch",
    "top/empty.txt": b"",
    "top/sub/deeper/data.dat": bytes((i * 7 + 3) % 251 for i in range(70000)),
    "single.txt": b"given by itself",
}
TREE_DIRS = ["top", "top/sub", "top/sub/deeper", "top/目录"]
READ_ONLY = "top/readonly.txt"
BASE_SECONDS = 1600000000  # 2020-09-13


def build_tree(root):
    """Writes the round-trip tree below root (READ_ONLY made read-only); returns (files,
    folders)."""
    for d in TREE_DIRS:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    write_tree(root, TREE_FILES)
    os.chmod(os.path.join(root, READ_ONLY), 0o444)
    return dict(TREE_FILES), list(TREE_DIRS)


def set_times(root, paths):
    """Gives every path its own times; returns {path: (atime, mtime)} in nanoseconds. Runs
    before every archiving, since reading a file may move its access time."""
    times = {}
    # Deepest first, so setting a folder's times is not undone by work inside it.
    for i, rel in enumerate(sorted(paths, key=lambda p: (-p.count("/"), p))):
        # Odd and even seconds, fractions down to single nanoseconds (kept to 100 ns).
        mtime = (BASE_SECONDS + 86400 * i + i % 2) * 10**9 + 123456789 * (i % 3) + 100 * i + 7
        atime = mtime + 3600 * 10**9 + 5000000 * i
        os.utime(os.path.join(root, rel), ns=(atime, mtime))
        times[rel] = (atime, mtime)
    return times


def local_stamp(ns):
    """A time as the listing shows it: local time to 100 ns."""
    seconds, rest = divmod(ns, 10**9)
    t = time.localtime(seconds)
    return "%04d-%02d-%02dT%02d:%02d:%02d.%07d" % (
        t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, rest // 100)


def extract_and_compare(zem, archive, out, files, label, failures, masks=(), folders=()):
    """`zem x archive out [masks]` into a fresh out: exit code 0, exactly files (with their
    bytes) below out and the folders among those below it, else failures say what differs.
    Removes out afterwards."""
    shutil.rmtree(out, ignore_errors=True)
    code, _, err = zem.run("x", zem.path(archive), zem.path(out), *masks)
    check(code == 0, "%s: zem x exit %d %r" % (label, code, err), failures)
    got, got_dirs = tree_of(out) if os.path.isdir(out) else ({}, set())
    missing = sorted(set(folders) - got_dirs)
    check(not missing, "%s: folders missing after extraction: %r" % (label, missing), failures)
    differ = sorted(n for n in files if got.get(n) != files[n])
    check(not differ, "%s: %s differ after extraction" % (label, differ), failures)
    extra = sorted(set(got) - set(files))
    check(not extra, "%s: extracted more than archived: %r" % (label, extra), failures)
    make_writable(out)
    shutil.rmtree(out, ignore_errors=True)


def run_checks(name, checks, conformance=False):
    """The main of a test script: parses --zem and --emulator (and --conformance when asked
    for), runs checks(zem, work, failures, args) in a fresh work folder and removes it, prints
    every failure and their count. The exit code is 1 when a check failed."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--zem", required=True)
    parser.add_argument("--emulator")
    if conformance:
        parser.add_argument("--conformance", required=True)
    args = parser.parse_args()
    zem = Zem(args.zem, args.emulator)
    failures = []
    work = tempfile.mkdtemp(prefix="zem_%s_" % name.replace(" ", "_"))
    try:
        checks(zem, work, failures, args)
    finally:
        make_writable(work)
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    print("%s: %d failed checks" % (name, len(failures)))
    return 1 if failures else 0


def x86_like(rng, size):
    """Code-like bytes full of relative calls: the x86 filter is chosen for them."""
    out = bytearray()
    while len(out) < size:
        out += bytes([0x55, 0x8B, 0xEC]) + rng.randbytes(rng.randrange(3, 12))
        out += b"\xE8" + struct.pack("<i", rng.randrange(-40000, 40000))
    return bytes(out[:size])
