"""Extraction time and peak memory: `zem x` of 10,000 small files and of one 2 GiB file,
each stored and compressed, next to `tar -x` of the same content (plain, and with zstd for
the compressed case). Extraction must hold no more than a few MiB whatever the data size."""

import random

from common import OUT, fresh_dir, heading, mb, run, table, tree_size, verdict, zem, zem_accepts
import corpus

EXTRACT = OUT / "extract"
SMALL_FILES = 10000
BIG_SIZE = 2 * 1024 ** 3
MEMORY_LIMIT_MIB = 16  # a few MiB beyond the 4 MiB window and the program itself


def _make_small(folder):
    """10,000 files of 200 to 6,000 bytes cut from the corpus text, in 100 folders."""
    text = b"".join(p.read_bytes() for p in sorted((corpus.CORPUS / "text").rglob("*"))
                    if p.is_file())
    rng = random.Random(1)
    for i in range(SMALL_FILES):
        sub = folder / f"dir{i // 100:03d}"
        if i % 100 == 0:
            sub.mkdir(parents=True)
        size = rng.randint(200, 6000)
        start = rng.randrange(0, len(text) - size)
        (sub / f"file{i:05d}.txt").write_bytes(text[start:start + size])


def _make_big(folder):
    """One 2 GiB file: the corpus tar over and over (each copy is far beyond the window)."""
    folder.mkdir(parents=True)
    data = corpus.TAR.read_bytes()
    left = BIG_SIZE
    with open(folder / "big.bin", "wb") as out:
        while left > 0:
            chunk = data[:left]
            out.write(chunk)
            left -= len(chunk)


def _inputs():
    corpus.build(quiet=True)
    made = {}
    for name, make in (("small", _make_small), ("big", _make_big)):
        source = EXTRACT / "src" / name
        stamp = EXTRACT / f"{name}.done"
        if not stamp.exists():
            print(f"generating {name} ...", flush=True)
            fresh_dir(source)
            source.rmdir()
            make(source)
            tar = EXTRACT / f"{name}.tar"
            run(["tar", "-cf", tar, "-C", source.parent, name])
            run(["zstd", "-3", "-T1", "-q", "-f", tar, "-o", f"{tar}.zst"])
            stamp.touch()
        made[name] = source
    return made


def _zem_archive(name, options, source):
    """Made once per zem build: the 2 GiB archive takes minutes to write."""
    archive = EXTRACT / f"{name}.zem"
    if not archive.exists() or archive.stat().st_mtime < zem().stat().st_mtime:
        tmp = EXTRACT / f"{name}.tmp.zem"
        tmp.unlink(missing_ok=True)
        run([zem(), "a", *options, tmp, source])
        tmp.rename(archive)
    return archive


def extract():
    EXTRACT.mkdir(parents=True, exist_ok=True)
    sources = _inputs()
    compressing = zem_accepts("-m1")
    heading("extraction: time and peak memory (resident set)")
    base = run([zem(), "--version"])
    print(f"zem --version alone: {base.peak_kib / 1024:.1f} MiB resident")
    if not compressing:
        print("note: zem a does not compress yet; the compressed cases are skipped")
    rows, peaks = [], []
    dest = EXTRACT / "dest"
    # zem a compresses by default once it can: the stored cases ask for -m0 then.
    store = ["-m0"] if compressing else []
    zstd = "tar --zstd -xf (zstd -3)"
    cases = (("small", "small-stored", "stored", store, "-", "tar -xf"),
             ("small", "small-m5s", "-m5 -s", ["-m5", "-s"], "--zstd", zstd),
             ("big", "big-stored", "stored", store, "-", "tar -xf"),
             ("big", "big-m1", "-m1", ["-m1"], "--zstd", zstd))
    for name, archive_name, label, options, tar_filter, tar_label in cases:
        if label != "stored" and not compressing:
            continue
        source = sources[name]
        size = tree_size(source)
        what = f"{SMALL_FILES} small files" if name == "small" else "one 2 GiB file"
        archive = _zem_archive(archive_name, options, source)
        fresh_dir(dest)
        # A failed extraction is a finding to show, not a reason to stop the bench.
        r = run([zem(), "x", "-y", archive, dest], check=False)
        extracted = tree_size(dest)
        peaks.append(r.peak_kib)
        complete = "yes" if extracted == size and r.status == 0 else \
            f"NO: exit {r.status}, {mb(extracted)} written"
        rows.append([f"{what}, zem x ({label})", mb(archive.stat().st_size),
                     f"{r.seconds:.1f} s", f"{r.peak_kib / 1024:.1f}", complete])
        fresh_dir(dest)
        tar = EXTRACT / f"{name}.tar"
        if tar_filter == "-":
            r = run(["tar", "-xf", tar, "-C", dest])
        else:
            tar = EXTRACT / f"{name}.tar.zst"
            r = run(["tar", tar_filter, "-xf", tar, "-C", dest])
        rows.append([f"{what}, {tar_label}", mb(tar.stat().st_size), f"{r.seconds:.1f} s",
                     f"{r.peak_kib / 1024:.1f}", "yes" if tree_size(dest) == size else "NO"])
    fresh_dir(dest)
    table(rows, ["case", "archive", "time", "peak MiB", "complete"])
    worst = max(peaks) / 1024
    print(f"target: zem x peak <= {MEMORY_LIMIT_MIB} MiB: {worst:.1f} MiB   "
          f"{verdict(worst <= MEMORY_LIMIT_MIB)}")
