"""Helpers shared by the bench parts: paths, timed runs with peak memory, zem feature probes,
and the peer archives that several parts compare against."""

import os
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"
OUT = BUILD / "out"  # archives and scratch folders of the parts
MIB = 1024 * 1024
MB = 1000 * 1000
USAGE_EXIT = 2  # zem's exit code for a command line it does not understand

# What the run showed, for the Markdown page and the picture (report.py): headings, tables and
# printed lines in order, and the figures the picture plots.
blocks = []
codec_points = []  # {"label", "ratio" (size / input), "speed" (MB/s of CPU), "zem"}
installer_bars = []  # {"label", "detail", "size" (bytes), "seconds" (CPU), "zem"}


@dataclass
class Run:
    seconds: float  # wall time
    cpu: float  # user + system time of the process and the children it waited for
    peak_kib: int  # largest resident set of the process or of one of its waited children
    status: int


TIME = Path("/usr/bin/time")


def run(cmd, cwd=None, stdout=None, stdin=None, env=None, check=True) -> Run:
    """Runs cmd under GNU time, which reports the peak resident set of the process (and, for
    a pipeline such as tar with its decompressor, of the largest child it waited for). Time
    itself is small: a child forked straight from this Python would count Python's own
    memory in its peak, which the kernel carries across exec."""
    out = open(stdout, "wb") if isinstance(stdout, (str, Path)) else subprocess.DEVNULL
    inp = open(stdin, "rb") if stdin else subprocess.DEVNULL
    report = OUT / "time.txt"
    report.parent.mkdir(parents=True, exist_ok=True)
    # A file rather than a pipe: a program that leaves helpers running (Wine's services) would
    # hold a pipe open, and reading it to its end would wait for them.
    errors = open(OUT / "stderr.txt", "w+b")
    try:
        t0 = time.perf_counter()
        proc = subprocess.run([str(TIME), "-f", "%U %S %M", "-o", str(report),
                               *[str(c) for c in cmd]], cwd=cwd, stdout=out, stdin=inp,
                              stderr=errors, env=env)
        seconds = time.perf_counter() - t0
        errors.seek(0)
        stderr = errors.read()
    finally:
        errors.close()
        if out is not subprocess.DEVNULL:
            out.close()
        if inp is not subprocess.DEVNULL:
            inp.close()
    # The last line: time writes a note about a non-zero exit status before it.
    user, system, peak = report.read_text().split("\n")[-2].split()
    result = Run(seconds, float(user) + float(system), int(peak), proc.returncode)
    if check and result.status != 0:
        sys.stderr.write(stderr.decode(errors="replace")[-2000:])
        raise SystemExit(f"bench: {' '.join(map(str, cmd))} failed with exit {result.status}")
    return result


def zem() -> Path:
    return Path(os.environ.get("ZEM", BUILD / "host" / "bin" / "zem"))


_probes: dict = {}


def zem_accepts(*args) -> bool:
    """Whether `zem a` accepts these options: an unknown option is a usage error."""
    if args in _probes:
        return _probes[args]
    probe = OUT / "probe"
    shutil.rmtree(probe, ignore_errors=True)
    probe.mkdir(parents=True)
    (probe / "file.txt").write_text("probe " * 100)
    r = run([zem(), "a", *args, probe / "probe.zem", probe / "file.txt"], check=False)
    _probes[args] = r.status == 0
    return _probes[args]


def zem_has_command(name: str) -> bool:
    """Whether zem's usage text offers the command (`zem NAME ...`)."""
    r = subprocess.run([str(zem()), "--help"], capture_output=True)
    return f"zem {name} " in r.stdout.decode(errors="replace")


def checked(archive) -> str:
    """zem t of a bench archive: a size is worth nothing when the data does not come back."""
    r = run([zem(), "t", archive], check=False)
    return "yes" if r.status == 0 else f"DAMAGED (zem t exit {r.status})"


def have(tool: str) -> bool:
    return shutil.which(tool) is not None


def fresh_dir(path: Path) -> Path:
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


def tree_size(path: Path) -> int:
    if path.is_file():
        return path.stat().st_size
    return sum(p.stat().st_size for p in path.rglob("*") if p.is_file() and not p.is_symlink())


def mb(n: float) -> str:
    return f"{n / MB:.2f} MB"


def speed(nbytes: int, seconds: float) -> str:
    return f"{nbytes / MB / seconds:7.1f} MB/s" if seconds > 0 else "      - MB/s"


def verdict(ok: bool) -> str:
    return "met" if ok else "MISSED"


def _structured(print_it):
    """Prints without the stdout capture also keeping the lines: the caller records the block."""
    capture = sys.stdout if hasattr(sys.stdout, "recording") else None
    if capture:
        capture.recording = False
    try:
        print_it()
    finally:
        if capture:
            capture.recording = True


def heading(text: str):
    blocks.append(("heading", text))
    _structured(lambda: print(f"\n== {text}", flush=True))


def table(rows, header):
    """Prints rows (sequences of strings) in aligned columns."""
    rows = [list(map(str, r)) for r in rows]
    blocks.append(("table", [str(h) for h in header], rows))
    _structured(lambda: _print_table(rows, header))


def _print_table(rows, header):
    widths = [max(len(str(h)), *(len(r[i]) for r in rows)) if rows else len(str(h))
              for i, h in enumerate(header)]
    print("  ".join(str(h).ljust(w) for h, w in zip(header, widths)).rstrip())
    for r in rows:
        print("  ".join(c.rjust(w) if i else c.ljust(w)
                        for i, (c, w) in enumerate(zip(r, widths))).rstrip())
    sys.stdout.flush()
