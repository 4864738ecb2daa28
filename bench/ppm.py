"""The PPM method next to LZ and the peers strongest on text: sizes of `zem a -m5 -s` with
the automatic choice, PPM alone and LZ alone against xz -9e and bzip2 -9, on the text part
of the corpus and on the whole corpus; the decoding speed of `zem t` on the PPM archive
against bzip2 -t (CPU time); the peak memory of `zem x`, which holds the model."""


from common import OUT, checked, fresh_dir, heading, mb, run, speed, table, verdict, zem
import corpus

PPM = OUT / "ppm"
TEST_REPEATS = 3
# (name, options); auto is what installer authors are pointed to. PPM at -m1 (order 4, 8 MiB)
# shows what the fastest model gives up in size and gains in speed.
METHODS = [("auto", ["-m5", "-s", "--method=auto"]), ("ppm", ["-m5", "-s", "--method=ppm"]),
           ("lz", ["-m5", "-s", "--method=lz"]), ("ppm-m1", ["-m1", "-s", "--method=ppm"])]
PEERS = {
    "xz -9e": ("xz", ["xz", "-9e", "-T1", "-c"], ["xz", "-t", "-T1"]),
    "bzip2 -9": ("bz2", ["bzip2", "-9", "-c"], ["bzip2", "-t"]),
}
TEXT_TARGET = 0.90  # -m5 -s (auto) on text at most this times xz -9e
SPEED_TARGET = 0.4  # zem t of the PPM archive at least this times bzip2 -t


def _text_tar():
    """The corpus's text files in a tar made the way the corpus tar is."""
    tar_path = PPM / "text.tar"
    corpus.write_tar(tar_path, corpus.CORPUS / "text")
    return tar_path


def _best(cmd):
    """Best of a few runs (CPU and wall each), with the largest peak."""
    tries = [run(cmd, check=False) for _ in range(TEST_REPEATS)]
    return (min(r.cpu for r in tries), min(r.seconds for r in tries),
            max(r.peak_kib for r in tries), max(r.status for r in tries))


def _measure(name, source):
    size = source.stat().st_size
    heading(f"PPM, LZ and peers on {name} ({mb(size)}), one thread each")
    rows, sizes, archives = [], {}, {}
    for label, (suffix, cmd, _) in PEERS.items():
        out = PPM / f"{name}.tar.{suffix}"
        r = run(cmd, stdin=source, stdout=out)
        sizes[label] = out.stat().st_size
        rows.append([label, mb(sizes[label]), "-", speed(size, r.cpu), "-"])
    for method, options in METHODS:
        archive = PPM / f"{name}-{method}.zem"
        archive.unlink(missing_ok=True)
        r = run([zem(), "a", *options, archive, source])
        label = "zem a " + " ".join(options)
        sizes[label] = archive.stat().st_size
        archives[method] = archive
        rows.append([label, mb(sizes[label]), f"{r.peak_kib / 1024:.0f}", speed(size, r.cpu),
                     checked(archive)])
    xz = sizes["xz -9e"]
    table([[r[0], r[1], f"{sizes[r[0]] / xz:.3f}", *r[2:]] for r in rows],
          ["compressor", "size", "of xz -9e", "peak MiB", "speed (CPU)", "zem t"])

    testers = [("zem t (ppm)", [zem(), "t", archives["ppm"]]),
               ("zem t (auto)", [zem(), "t", archives["auto"]]),
               ("zem t (ppm -m1)", [zem(), "t", archives["ppm-m1"]]),
               ("bzip2 -t", ["bzip2", "-t", PPM / f"{name}.tar.bz2"]),
               ("xz -t", ["xz", "-t", "-T1", PPM / f"{name}.tar.xz"])]
    rows, cpu = [], {}
    for label, cmd in testers:
        cpu[label], wall, peak, status = _best(cmd)
        if status != 0:
            label += f" DAMAGED (exit {status})"
        rows.append([label, speed(size, wall), speed(size, cpu[label]), f"{peak / 1024:.1f}"])
    dest = fresh_dir(PPM / "x")
    x = run([zem(), "x", "-y", archives["ppm"], dest])
    rows.append(["zem x (ppm)", speed(size, x.seconds), speed(size, x.cpu),
                 f"{x.peak_kib / 1024:.1f}"])
    table(rows, [f"decoder (best of {TEST_REPEATS})", "speed (wall)", "speed (CPU)", "peak MiB"])
    speeds = {label: cpu["bzip2 -t"] / cpu[label] for label in ("zem t (ppm)", "zem t (ppm -m1)")}
    return sizes["zem a -m5 -s --method=auto"] / xz, speeds


def ppm():
    corpus.build(quiet=True)
    fresh_dir(PPM)
    load = open("/proc/loadavg").read().split()[:3]
    print(f"\nmachine load (1, 5, 15 min) before: {' '.join(load)}")
    text_ratio, text_speed = _measure("text", _text_tar())
    whole_ratio, whole_speed = _measure("corpus", corpus.TAR)
    print("targets:")
    print(f"  text: -m5 -s (auto) <= {TEXT_TARGET} x xz -9e:  {text_ratio:.3f} x   "
          f"{verdict(text_ratio <= TEXT_TARGET)}")
    fast = text_speed["zem t (ppm)"]
    print(f"  text: zem t (ppm) >= {SPEED_TARGET} x bzip2 -t (CPU):  {fast:.2f} x   "
          f"{verdict(fast >= SPEED_TARGET)}")
    print(f"  (text, PPM at -m1: {text_speed['zem t (ppm -m1)']:.2f} x bzip2 -t; whole corpus: "
          f"auto {whole_ratio:.3f} x xz -9e, zem t (ppm) {whole_speed['zem t (ppm)']:.2f} x and "
          f"at -m1 {whole_speed['zem t (ppm -m1)']:.2f} x bzip2 -t)")
    load = open("/proc/loadavg").read().split()[:3]
    print(f"machine load (1, 5, 15 min) after: {' '.join(load)}")
