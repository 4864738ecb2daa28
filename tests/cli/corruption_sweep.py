"""Corruption sweep of zem's reader: every conformance archive and archives zem writes
(LZ, solid LZ, PPM, filters, encrypted data, encrypted headers) are damaged one way at a time
and extracted (`zem x`) or tested (`zem t`) in a sandbox of their own. Cases per archive: each
of the first 4,096 byte positions inverted, then 1,000 random changes and truncations drawn
with a fixed seed. Every case must end within the time limit, without a signal or a
sanitizer report, with an exit code of the module's table; nothing may appear outside the
destination, and every file left in the destination must be whole: its size and CRC-32 those
of an entry of the undamaged archive (or empty), never a half-written or damaged file.

    corruption_sweep.py --zem ZEM --conformance DIR              a fixed sample (CI)
    corruption_sweep.py --zem ZEM --conformance DIR --full       every case (by hand)
Options: --sample N (default 500), --seed S, --jobs J, --timeout SECONDS,
--only SUBSTRING (archives whose label holds it), --keep DIR (failing inputs kept there),
--shard K/N (the K-th of N slices of the cases, for a full sweep spread over several runs).
"""

import argparse
import concurrent.futures
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zem_cli  # noqa: E402

EXIT_CODES = {0, 1, 2, 3, 5, 6, 8, 9, 255}
POSITIONS = 4096
RANDOM_CASES = 1000
SWEEP_PASSWORD = "sweep password"
SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:")

# Archives zem writes: (label, zem a options).
WRITTEN = [
    ("zem-lz", ["-m3"]),
    ("zem-lz-solid", ["-m5", "-s", "--method=lz"]),
    ("zem-ppm", ["--method=ppm", "-m1"]),
    ("zem-ppm-solid", ["--method=ppm", "-m2", "-s"]),
    ("zem-filters", ["-m3"]),
    ("zem-crypt-data", ["-m3", "--password=" + SWEEP_PASSWORD]),
    ("zem-crypt-headers", ["-m3", "-s", "--password=" + SWEEP_PASSWORD, "--encrypt-headers"]),
    # Sets of volumes: every volume is damaged in turn, with the others of its set beside it.
    ("zem-volumes", ["-m3", "-v", "4k"]),
    ("zem-volumes-solid-crypt", ["-m3", "-s", "-v", "4k", "--password=" + SWEEP_PASSWORD]),
]


class Source:
    """One archive to damage: its bytes, the files beside it (other volumes of its set),
    the password, and the (size, CRC-32) of every file the undamaged archive holds."""

    def __init__(self, label, name, data, password, siblings=()):
        self.label = label
        self.name = name
        self.data = data
        self.password = password
        self.siblings = list(siblings)  # (name, bytes)
        self.good = set()


def fingerprint(size, crc):
    return "%d:%08x" % (size, crc)


def fingerprint_of(data):
    return fingerprint(len(data), zlib.crc32(data))


def source_tree(root):
    """The files zem's archives of the sweep are written from: text, code (for the x86
    filter), samples (for the audio filter), noise, an empty file, a folder."""
    rng = random.Random(7)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"install", b"setup", b"\r\n"]
    text = b" ".join(rng.choice(words) for _ in range(1500))
    samples = bytes((128 + int(60 * ((i % 50) - 25) / 25)) & 0xFF for i in range(4000))
    zem_cli.write_tree(root, {
        "readme.txt": text,
        "bin/tool.exe": zem_cli.x86_like(rng, 6000),
        "bin/sound.raw": samples,
        "noise.bin": rng.randbytes(700),
        "empty.txt": b"",
    })
    return ["readme.txt", "bin", "noise.bin", "empty.txt"]


def written_sources(zem, work):
    src = os.path.join(work, "src")
    names = source_tree(src)
    sources = []
    for label, options in WRITTEN:
        folder = os.path.join(work, label)
        os.makedirs(folder)
        code, out, err = zem.run("a", *options, os.path.join(folder, label + ".zem"), *names,
                                 cwd=src)
        if code != 0:
            raise SystemExit("zem a %s failed with %d: %r" % (options, code, err))
        password = SWEEP_PASSWORD if any(o.startswith("--password") for o in options) else None
        files = sorted(Path(folder).iterdir())
        if "-v" in options and len(files) < 2:
            raise SystemExit("zem a %s wrote one volume: the set is too small" % options)
        sources += set_sources(label if len(files) == 1 else label + "/", files, password)
    return sources


def set_sources(prefix, files, password):
    """One source per file of a set, the other files of the set beside it."""
    sources = []
    for path in files:
        siblings = [(p.name, p.read_bytes()) for p in files if p != path]
        label = prefix + path.name if prefix.endswith("/") else prefix
        sources.append(Source(label, path.name, path.read_bytes(), password, siblings))
    return sources


def conformance_sources(folder):
    manifest = json.loads((Path(folder) / "manifest.json").read_text())
    sources = []
    for fixture in manifest:
        first = Path(folder) / fixture["file"]
        sources += set_sources(first.parent.name + "/", sorted(first.parent.iterdir()),
                               fixture["password"])
    return sources


def cases_of(source):
    """(label, kind, argument) of every case of one archive, in a fixed order."""
    length = len(source.data)
    cases = [(source.label, "invert", i) for i in range(min(POSITIONS, length))]
    rng = random.Random("sweep " + source.label)
    for _ in range(RANDOM_CASES):
        if rng.random() < 0.25 and length > 1:
            cases.append((source.label, "truncate", rng.randrange(length)))
        else:
            count = rng.choice((1, 1, 2, 3, 8))
            changes = tuple((rng.randrange(length), rng.randrange(256)) for _ in range(count))
            cases.append((source.label, "change", changes))
    return cases


def damage(data, kind, argument):
    if kind == "invert":
        out = bytearray(data)
        out[argument] ^= 0xFF
        return bytes(out)
    if kind == "truncate":
        return data[:argument]
    out = bytearray(data)
    for position, value in argument:
        out[position] = value
    return bytes(out)


class Sweep:
    def __init__(self, zem, work, timeout, keep):
        self.zem = zem
        self.work = work
        self.timeout = timeout
        self.keep = keep

    def command(self, source, archive, dest, test_only):
        password = "-p" + (source.password or SWEEP_PASSWORD)
        if test_only:
            return [self.zem.binary, "t", password, archive]
        return [self.zem.binary, "x", "-y", password, archive, dest]

    def clean_contents(self, source):
        """The entries the undamaged archive lists and what its clean extraction leaves: a
        damaged archive may leave whole files of these, never anything else."""
        problems, contents = self.run_case(source, source.data, "clean", False)
        if problems:
            raise SystemExit("%s: the undamaged archive fails: %s" % (source.label, problems))
        folder = tempfile.mkdtemp(prefix="listing_", dir=self.work)
        for name, data in [(source.name, source.data)] + source.siblings:
            Path(folder, name).write_bytes(data)
        result = subprocess.run(
            [self.zem.binary, "l", "--json", "-p" + (source.password or SWEEP_PASSWORD),
             os.path.join(folder, source.name)],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=self.timeout)
        shutil.rmtree(folder)
        for line in result.stdout.decode("utf-8", "replace").splitlines()[1:]:
            row = json.loads(line)
            if not row.get("dir") and row.get("crc"):
                contents.add(fingerprint(row["size"], int(row["crc"], 16)))
        source.good = contents

    def run_case(self, source, data, case_id, test_only):
        """(problems, fingerprints of the files left in the destination)."""
        sandbox = tempfile.mkdtemp(prefix="case_", dir=self.work)
        case = os.path.join(sandbox, "outer", "case")
        dest = os.path.join(case, "dest")
        os.makedirs(dest)
        archive = os.path.join(case, source.name)
        Path(archive).write_bytes(data)
        for name, sibling in source.siblings:
            Path(case, name).write_bytes(sibling)
        problems = []
        contents = set()
        try:
            result = subprocess.run(self.command(source, archive, dest, test_only), cwd=case,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, timeout=self.timeout)
            code = result.returncode
            if code < 0:
                problems.append("ended by signal %d" % -code)
            elif code not in EXIT_CODES:
                problems.append("exit code %d is not in the table" % code)
            if any(mark in result.stderr for mark in SANITIZER_MARKS):
                problems.append("sanitizer report: %r" % result.stderr[-400:])
        except subprocess.TimeoutExpired:
            code = None
            problems.append("no end within %s s" % self.timeout)
        expected = {os.path.join(sandbox, "outer"), case, dest, archive}
        expected |= {os.path.join(case, name) for name, _ in source.siblings}
        for parent, folders, files in os.walk(sandbox):
            for name in folders + files:
                path = os.path.join(parent, name)
                if path in expected:
                    continue
                if not path.startswith(dest + os.sep):
                    problems.append("written outside the destination: %s" %
                                    os.path.relpath(path, sandbox))
                elif test_only:
                    problems.append("zem t wrote %s" % os.path.relpath(path, dest))
                elif os.path.islink(path):
                    problems.append("link made: %s" % os.path.relpath(path, dest))
                elif os.path.isfile(path):
                    content = Path(path).read_bytes()
                    digest = fingerprint_of(content)
                    contents.add(digest)
                    if content and source.good and digest not in source.good:
                        problems.append("partial or damaged file left: %s (%d bytes)" %
                                        (os.path.relpath(path, dest), len(content)))
        if problems and self.keep:
            os.makedirs(self.keep, exist_ok=True)
            kept = os.path.join(self.keep, "%s-%s" % (source.label.replace("/", "_"), case_id))
            Path(kept).write_bytes(data)
        zem_cli.make_writable(sandbox)
        for parent, folders, _ in os.walk(sandbox):
            for name in folders:
                os.chmod(os.path.join(parent, name), 0o755)
        shutil.rmtree(sandbox, ignore_errors=True)
        return problems, contents


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--zem", required=True)
    parser.add_argument("--conformance", required=True)
    parser.add_argument("--full", action="store_true")
    parser.add_argument("--sample", type=int, default=500)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=20)
    parser.add_argument("--only", default="")
    parser.add_argument("--keep")
    parser.add_argument("--shard", default="1/1",
                        help="K/N: run the K-th of N equal slices of the cases (a full sweep "
                             "spread over several runs)")
    args = parser.parse_args()
    zem = zem_cli.Zem(os.path.abspath(args.zem))

    work = tempfile.mkdtemp(prefix="zem_sweep_")
    try:
        sources = written_sources(zem, work) + conformance_sources(args.conformance)
        sources = [s for s in sources if args.only in s.label]
        by_label = {s.label: s for s in sources}
        # Numbered in the full list, so that a case is the same one in the sample and in
        # the full sweep.
        cases = list(enumerate(case for source in sources for case in cases_of(source)))
        total = len(cases)
        if not args.full:
            cases = random.Random(args.seed).sample(cases, min(args.sample, len(cases)))
        shard, shards = (int(n) for n in args.shard.split("/"))
        if not 1 <= shard <= shards:
            raise SystemExit("--shard: K/N with 1 <= K <= N")
        cases = cases[shard - 1::shards]
        sweep = Sweep(zem, work, args.timeout, args.keep and os.path.abspath(args.keep))
        for label in sorted({c[1][0] for c in cases}):
            sweep.clean_contents(by_label[label])

        def run(numbered):
            index, (label, kind, argument) = numbered
            source = by_label[label]
            data = damage(source.data, kind, argument)
            # Cases alternate between extraction and test by their place in the full list.
            test_only = index % 2 == 1
            case_id = "%s-%s" % (kind, index)
            problems, _ = sweep.run_case(source, data, case_id, test_only)
            return label, kind, argument, test_only, problems

        failures = []
        kinds = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for label, kind, argument, test_only, problems in pool.map(run, cases):
                kinds[kind] = kinds.get(kind, 0) + 1
                if problems:
                    failures.append((label, kind, argument, test_only, problems))
    finally:
        zem_cli.make_writable(work)
        shutil.rmtree(work, ignore_errors=True)

    for label, kind, argument, test_only, problems in failures:
        print("FAIL: %s %s %r (%s): %s" % (label, kind, argument, "t" if test_only else "x",
                                          "; ".join(problems)))
    print("corruption sweep: %d archives, %d of %d cases run (%s), %d failed" %
          (len(sources), len(cases), total,
           ", ".join("%s %d" % kv for kv in sorted(kinds.items())), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
