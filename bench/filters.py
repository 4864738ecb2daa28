"""What the filters bring, per kind of file: every corpus kind and the extra inputs of this part
(filter_inputs.py) archived with `zem a -m5 -s` with the filters and with --no-filters; the
test-mode speed of both archives, which is what the filters cost at extraction; and xz -9e
beside on a tar of the same folder, for executables also with xz's x86 filter, as a reference
for what a call/jump transform brings on the same bytes."""

import math

from common import OUT, fresh_dir, heading, mb, run, speed, table, tree_size, zem, zem_accepts
import corpus
import filter_inputs

FILTERS = OUT / "filters"
EXECUTABLES = ("windows-exe", "windows-exe-stripped")
TARGET_GAIN = 3.0  # per cent that the filters should save on PE files at -m5
DECODE_TRIES = 5
# GNU time counts CPU in 10 ms steps: small archives are tested several times per timed run.
DECODE_BATCH_CPU = 0.5
DECODE_BATCH_MAX = 50
TEST_LOOP = 'for _ in $(seq "$1"); do "$2" t "$3" || exit; done'  # sh -c ... PASSES ZEM ARCHIVE


def _inputs():
    """(kind, folder) of every row, and notes on inputs that could not be made."""
    extra, notes = filter_inputs.build()
    rows = [(kind, corpus.CORPUS / kind) for kind in corpus.kinds()]
    return rows + list(extra.items()), notes


def _archive(name, options, folder):
    archive = FILTERS / f"{name}.zem"
    run([zem(), "a", "-m5", "-s", *options, archive, folder])
    return archive


def _decode_cpu(archives):
    """Per archive: CPU seconds of one `zem t` (best of a few timed runs), and the exit status
    of its first failing test (0 when all passed). The archives take turns, so that a load
    that comes and goes on a shared machine weighs on each alike."""
    batches, results = {}, {}
    for archive in archives:
        first = run([zem(), "t", archive], check=False)
        if first.status != 0:
            results[archive] = (None, first.status)
            continue
        passes = max(1, min(DECODE_BATCH_MAX,
                            math.ceil(DECODE_BATCH_CPU / max(first.cpu, 0.01))))
        batches[archive] = (passes, ["sh", "-c", TEST_LOOP, "sh", passes, zem(), archive])
    tries = {archive: [] for archive in batches}
    for _ in range(DECODE_TRIES):
        for archive, (_, batch) in batches.items():
            tries[archive].append(run(batch, check=False))
    for archive, (passes, _) in batches.items():
        status = max(r.status for r in tries[archive])
        results[archive] = (None if status else min(r.cpu for r in tries[archive]) / passes,
                            status)
    return [results[archive] for archive in archives]


def _decode_cell(size, cpu, status):
    return speed(size, cpu) if status == 0 else f"DAMAGED (zem t exit {status})"


def _xz(kind, folder):
    """Sizes of the folder's tar with xz -9e, and with xz's x86 filter for executables."""
    tar = FILTERS / f"{kind}.tar"
    # Fixed order, owner and times: the same files give the same tar.
    run(["tar", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
         "--mtime=@1700000000", "-cf", tar, "-C", folder.parent, folder.name])
    plain = FILTERS / f"{kind}.tar.xz"
    run(["xz", "-9e", "-T1", "-c"], stdin=tar, stdout=plain)
    x86 = None
    if kind in EXECUTABLES:
        x86 = FILTERS / f"{kind}.x86.tar.xz"
        run(["xz", "-T1", "--x86", "--lzma2=preset=9e", "-c"], stdin=tar, stdout=x86)
    tar.unlink()
    return plain.stat().st_size, x86.stat().st_size if x86 else None


def filters():
    corpus.build(quiet=True)
    inputs, notes = _inputs()
    heading("filters: zem a -m5 -s with and without filters per kind of file; zem t speed "
            "(CPU) of both; xz -9e beside")
    if not zem_accepts("-m5", "-s"):
        print("skipped: zem a does not compress yet (no -m5 -s)")
        return
    can_disable = zem_accepts("-m5", "-s", "--no-filters")
    if not can_disable:
        print("note: zem a has no --no-filters yet; sizes with filters only")
    fresh_dir(FILTERS)
    rows, gains, xz_gains = [], {}, {}
    for kind, folder in inputs:
        size = tree_size(folder)
        archives = [_archive(kind, [], folder)]
        if can_disable:
            archives.append(_archive(f"{kind}-no-filters", ["--no-filters"], folder))
        decoded = _decode_cpu(archives)
        packed = [archive.stat().st_size for archive in archives]
        row = [kind, mb(size), mb(packed[0])]
        decode = [_decode_cell(size, cpu, status) for cpu, status in decoded]
        if can_disable:
            gains[kind] = 100 * (1 - packed[0] / packed[1])
            (cpu, _), (cpu_without, _) = decoded
            row += [mb(packed[1]), f"{gains[kind]:+.1f} %"]
            decode.append(f"{cpu_without / cpu:.2f} x" if cpu and cpu_without else "n/a")
        else:
            row += ["n/a", "n/a"]
            decode += ["n/a", "n/a"]
        xz_plain, xz_x86 = _xz(kind, folder)
        row += decode + [mb(xz_plain)]
        if xz_x86 is None:
            row += ["n/a", "n/a"]
        else:
            xz_gains[kind] = 100 * (1 - xz_x86 / xz_plain)
            row += [mb(xz_x86), f"{xz_gains[kind]:+.1f} %"]
        rows.append(row)
    table(rows, ["kind", "size", "filters", "no filters", "saved", "zem t filters",
                 "zem t none", "speed", "xz -9e", "xz --x86", "xz saved"])
    print(f"zem t: unpacked size over CPU time, best of {DECODE_TRIES}; speed: with filters "
          "against without (1.00 x: the filters cost nothing at extraction)")
    for note in notes:
        print(f"note: {note}")
    if not can_disable:
        print("PE files: no verdict until zem a takes --no-filters")
    for kind in EXECUTABLES:
        if kind in gains:
            xz = f"{xz_gains[kind]:.1f} % smaller with --x86" if kind in xz_gains else "n/a"
            print(f"{kind}: PE files at -m5: {gains[kind]:.1f} % smaller with filters "
                  f"(target {TARGET_GAIN:.0f} %); xz -9e: {xz}")
