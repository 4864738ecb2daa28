"""Compression against the usual peers on the corpus tar: sizes of `zem a -m5 -s` and of
xz -9e, zstd -19 --long, bzip2 -9 and gzip -9, the speed of every zem level, and the test-mode
speed of `zem t` on the LZ archive (`--method=lz -m5 -s`) against gzip -t, xz -t, zstd -t and
bzip2 -t, with every zem level and PPM beside for the picture of size against decoding speed.
Speeds are the tar's size over the time; the targets are judged on CPU time, which the
other work on a shared machine disturbs least."""

import statistics

from common import (MB, OUT, checked, codec_points, fresh_dir, heading, mb, run, speed, table,
                    verdict, zem, zem_accepts)
import corpus

LZ = OUT / "lz"

# name -> (output file, command writing it to stdout, test command)
PEERS = {
    "gzip -9": ("corpus.tar.gz", ["gzip", "-9", "-c"], ["gzip", "-t"]),
    "xz -9e": ("corpus.tar.xz", ["xz", "-9e", "-T1", "-c"], ["xz", "-t", "-T1"]),
    "zstd -19 --long": ("corpus.tar.zst", ["zstd", "-19", "--long", "-T1", "-c", "-q"],
                        ["zstd", "-t", "-q", "--long=27"]),
    "bzip2 -9": ("corpus.tar.bz2", ["bzip2", "-9", "-c"], ["bzip2", "-t"]),
}
LEVELS = [f"-m{n}" for n in range(6)]
TEST_REPEATS = 9
# A level that packs the tar in a few seconds is packed this many times and the pass of
# median CPU time is shown: one pass of about a second says little of its speed.
FAST_REPEATS = 5
FAST_SECONDS = 5


def _zem_archive(name: str, options, source) -> tuple:
    archive = LZ / f"{name}.zem"
    archive.unlink(missing_ok=True)
    r = run([zem(), "a", *options, archive, source])
    return archive, r


def _has_levels() -> bool:
    return zem_accepts("-m1") and zem_accepts("-m5", "-s")


def peers():
    """Compresses the tar with every peer (once per bench run); returns name -> (path, run)."""
    LZ.mkdir(parents=True, exist_ok=True)
    result = {}
    for name, (out, cmd, _) in PEERS.items():
        path = LZ / out
        result[name] = (path, run(cmd, stdin=corpus.TAR, stdout=path))
    return result


def _row(label, path, r, size, checked="yes"):
    packed = path.stat().st_size
    return [label, mb(packed), f"{packed / size:.3f}", speed(size, r.seconds),
            speed(size, r.cpu), checked]


def lz():
    corpus.build(quiet=True)
    fresh_dir(LZ)
    size = corpus.TAR.stat().st_size
    heading(f"compression of the corpus tar ({mb(size)}), one thread each")
    rows, sizes, cpu_speed = [], {}, {}
    for name, (path, r) in peers().items():
        sizes[name] = path.stat().st_size
        rows.append(_row(name, path, r, size, "-"))
    levels = LEVELS if _has_levels() else ["-m0"] if zem_accepts("-m0") else [None]
    if levels != LEVELS:
        print("note: zem a does not take -m1..-m5 and -s yet (it stores only); "
              "measuring the stored archive")
    runs = [(f"zem a {level}" if level else "zem a", (level or "-stored")[1:],
             [level] if level else [], corpus.TAR) for level in levels]
    if levels == LEVELS:
        runs += [("zem a -m5 -s", "m5s", ["-m5", "-s"], corpus.TAR),
                 # The installer's case: the folder of files rather than one tar.
                 ("zem a -m5 -s (folder)", "m5s-tree", ["-m5", "-s"], corpus.CORPUS)]
    for label, name, options, source in runs:
        archive, r = _zem_archive(name, options, source)
        if r.cpu < FAST_SECONDS:
            tries = [r] + [_zem_archive(name, options, source)[1] for _ in range(FAST_REPEATS - 1)]
            r = sorted(tries, key=lambda t: t.cpu)[FAST_REPEATS // 2]
        sizes[label] = archive.stat().st_size
        cpu_speed[label] = size / 1e6 / r.cpu if r.cpu > 0 else 0
        rows.append(_row(label, archive, r, size, checked(archive)))
    table(rows, ["compressor", "size", "of tar", "speed (wall)", "speed (CPU)", "zem t"])
    print(f"levels that take under {FAST_SECONDS} s of CPU: the median of {FAST_REPEATS} passes")

    if levels != LEVELS:
        print("targets: not judged until zem a compresses")
        return
    m5s = sizes["zem a -m5 -s"]
    xz_ratio = m5s / sizes["xz -9e"]
    gz_ratio = m5s / sizes["gzip -9"]
    m1 = cpu_speed["zem a -m1"]
    print("targets:")
    print(f"  -m5 -s <= 0.97 x xz -9e:  {xz_ratio:.3f} x   {verdict(xz_ratio <= 0.97)}")
    print(f"  -m5 -s <= 0.85 x gzip -9: {gz_ratio:.3f} x   {verdict(gz_ratio <= 0.85)}")
    print(f"  -m1 >= 50 MB/s (CPU):     {m1:.1f} MB/s   {verdict(m1 >= 50)}")
    print(f"  (-m5 -s against zstd -19 --long: {m5s / sizes['zstd -19 --long']:.3f} x)")


def test():
    corpus.build(quiet=True)
    size = corpus.TAR.stat().st_size
    LZ.mkdir(parents=True, exist_ok=True)
    archives = []
    if _has_levels():
        # The first is the one the target judges; the others place every level and PPM in the
        # picture of size against decoding speed.
        cases = [("zem t (lz -m5 -s)", "lz-m5s", ["--method=lz", "-m5", "-s"])]
        cases += [(f"zem t (-m{n})", f"m{n}", [f"-m{n}"]) for n in range(1, 6)]
        cases += [("zem t (-m5 -s)", "m5s", ["-m5", "-s"]),
                  ("zem t (ppm -m5 -s)", "ppm-m5s", ["--method=ppm", "-m5", "-s"])]
        for label, name, options in cases:
            path = LZ / f"{name}.zem"
            if not path.exists() or path.stat().st_mtime < zem().stat().st_mtime:
                _zem_archive(name, options, corpus.TAR)
            archives.append((label, path))
    else:
        print("note: zem a does not compress yet; testing the stored archive")
        path, _ = _zem_archive("stored", ["-m0"] if zem_accepts("-m0") else [], corpus.TAR)
        archives.append(("zem t (stored)", path))
    peer_files = {name: LZ / out for name, (out, _, _) in PEERS.items()}
    if not all(p.exists() for p in peer_files.values()):
        peers()
    heading(f"test mode (decode and check, write nothing) of the corpus tar ({mb(size)})")
    rows, cpu = [], {}
    # (label, command, archive, name in the picture)
    testers = [(label, [zem(), "t", path], path, "zem " + label[len("zem t ("):-1])
               for label, path in archives]
    testers += [(cmd[0] + " -t", cmd + [peer_files[name]], peer_files[name], name)
                for name, (_, _, cmd) in PEERS.items()]
    # Rounds of every tester in the same order, so that load from other work on the machine
    # falls on all of them alike; medians, since one pass takes well under a second.
    tries = {label: [] for label, *_ in testers}
    for _ in range(TEST_REPEATS):
        for label, cmd, *_ in testers:
            tries[label].append(run(cmd, check=False))
    for label, _, path, name in testers:
        runs = tries[label]
        status = max(r.status for r in runs)
        shown = label if status == 0 else label + f" DAMAGED (exit {status})"
        seconds = statistics.median(r.seconds for r in runs)
        cpu[label] = statistics.median(r.cpu for r in runs)
        peak = max(r.peak_kib for r in runs)
        packed = path.stat().st_size
        rows.append([shown, mb(packed), f"{packed / size:.3f}", speed(size, seconds),
                     speed(size, cpu[label]), f"{peak / 1024:.1f}"])
        if status == 0 and cpu[label] > 0:
            codec_points.append({"label": name, "ratio": packed / size,
                                 "speed": size / MB / cpu[label], "zem": name.startswith("zem")})
    table(rows, ["tester", "archive", "of tar", f"speed (wall, median of {TEST_REPEATS})",
                 "speed (CPU)", "peak MiB"])
    label = next(iter(cpu))
    ratio = cpu["gzip -t"] / cpu[label] if cpu[label] > 0 else float("inf")
    print(f"target: {label} >= 2 x gzip -t: {ratio:.2f} x gzip's speed (CPU)   "
          f"{verdict(ratio >= 2)}")
