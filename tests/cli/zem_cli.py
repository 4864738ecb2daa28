"""Running zem from the command-line tests: the host binary directly, zem.exe through the
cross-compiling emulator (Wine), which wants Windows paths; and the JSON listing parsed."""

import argparse
import json
import os
import shutil
import subprocess
import tempfile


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


def write_files(root, files):
    """Writes {relative '/' path: bytes} below root, making the folders."""
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def files_below(root):
    """{relative '/' path: bytes} of every file below root."""
    files = {}
    for parent, _, names in os.walk(root):
        for n in names:
            path = os.path.join(parent, n)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    return files


def make_writable(root):
    """Tests leave read-only files behind; they must go with their folder."""
    for parent, _, names in os.walk(root):
        for n in names:
            os.chmod(os.path.join(parent, n), 0o644)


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
