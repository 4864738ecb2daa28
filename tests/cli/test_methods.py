#!/usr/bin/env python3
"""`zem a --method=ppm|auto`: the generated tree of the compress test (without its file
longer than the window) round trips through `zem x` and `zem t` with the PPM method and
with the method chosen by trial, at level 2, solid and not; the listing shows the level
as method and the solid flags as for LZ. PPM packs the text smaller than LZ at the same
level, the trial takes PPM for the text, and a damaged PPM archive fails `zem t` with
code 3. `zem l` shows the model order and memory of every PPM entry (each level has its
own), and none for LZ entries. At -m5 the trial's PPM files switch to LZ blocks for the
stretches LZ packs smaller and back: they round trip solid and not, and pack smaller than
PPM alone; -m5 takes that method when none is named. A method that is not known is a usage
error."""

import os
import random
import sys

from test_compress import build_tree, damaged, run_level, text_like
from zem_cli import check, extract_and_compare, run_checks, write_tree


# Model order and MiB of PPM levels 1 to 5: what the extracting machine must provide.
PPM_MODEL_BY_LEVEL = {1: (4, 8), 2: (6, 16), 3: (8, 32), 4: (12, 64), 5: (16, 128)}


def listed_models(zem, archive):
    """name -> (order, MiB) or None, from the JSON listing, and the table's lines."""
    _, _, rows, _ = zem.list_json(archive)
    models = {row["name"].replace("\\", "/"): (row["ppmOrder"], row["ppmMemoryMiB"])
              if "ppmOrder" in row else None for row in rows if not row["dir"]}
    _, out, _ = zem.run("l", zem.path(archive))
    return models, out.decode("utf-8")


def check_models(zem, work, src, failures):
    """Every level's model in the listing of a PPM entry (a lone one, and one continuing a
    solid model), none for LZ, for stored entries or in the archive's other entries."""
    for level, (order, mib) in PPM_MODEL_BY_LEVEL.items():
        label = "-m%d --method=ppm -s" % level
        archive = os.path.join(work, "models.zem")
        code, _, err = zem.run("a", "-m%d" % level, "--method=ppm", "-s", zem.path(archive),
                               "docs/notes.txt", "docs/readme.txt", "data/one.bin", cwd=src)
        check(code == 0, "%s: zem a exit %d %r" % (label, code, err), failures)
        models, table = listed_models(zem, archive)
        want = {"notes.txt": (order, mib), "readme.txt": (order, mib), "one.bin": None}
        check(models == want, "%s: listed models %r" % (label, models), failures)
        lines = [line for line in table.splitlines() if line.endswith("MiB]")]
        model = "  [PPM order %d, %d MiB]" % (order, mib)
        check(len(lines) == 2 and lines[0].endswith(" notes.txt" + model) and
              lines[1].endswith(" readme.txt" + model), "%s: table lines %r" % (label, lines),
              failures)
        os.remove(archive)
    archive = os.path.join(work, "lz.zem")
    code, _, _ = zem.run("a", "-m5", "--method=lz", zem.path(archive), "docs", cwd=src)
    models, table = listed_models(zem, archive)
    check(code == 0 and models and all(m is None for m in models.values()) and
          "PPM" not in table, "LZ entries listed with models %r" % models, failures)
    os.remove(archive)


def code_points(rng, count):
    """A sorted list of code points, one a line: the model pays for every hex digit at long
    contexts seen once, where LZ codes the digits as plain literals and the rest as copies."""
    values = sorted(rng.sample(range(0x4E00, 0x9FFF), count))
    return "".join("<U%04X>\n" % v for v in values).encode()


def check_mixed(zem, work, failures):
    """PPM -> LZ -> PPM inside a file, and a file that starts with LZ, solid and not."""
    rng = random.Random(13)
    src = os.path.join(work, "mixed")
    files = {"a.txt": text_like(rng, 100000) + code_points(rng, 20000) + text_like(rng, 60000),
             "b.txt": code_points(rng, 10000) + text_like(rng, 80000)}
    write_tree(src, files)
    sizes = {}
    for solid in (False, True):
        for method in ("auto", "ppm"):
            label = "-m5 --method=%s%s (mixed)" % (method, " -s" if solid else "")
            archive = os.path.join(work, "mixed.zem")
            code, _, err = zem.run("a", "-m5", "--method=" + method, *(["-s"] if solid else []),
                                   zem.path(archive), "a.txt", "b.txt", cwd=src)
            check(code == 0, "%s: zem a exit %d %r" % (label, code, err), failures)
            sizes[label] = os.path.getsize(archive)
            extract_and_compare(zem, archive, os.path.join(work, "out"), files, label, failures)
            code, _, err = zem.run("t", zem.path(archive), cwd=work)
            check(code == 0, "%s: zem t exit %d %r" % (label, code, err), failures)
            if method == "auto":
                # The method -m5 takes when none is named (the archives differ only in the
                # times of the files, which reading them changes).
                default = os.path.join(work, "default.zem")
                zem.run("a", "-m5", *(["-s"] if solid else []), zem.path(default), "a.txt",
                        "b.txt", cwd=src)
                check(os.path.getsize(default) == sizes[label],
                      "%s: -m5 without --method %d bytes" % (label, os.path.getsize(default)),
                      failures)
                os.remove(default)
            os.remove(archive)
        s = " -s" if solid else ""
        auto = sizes["-m5 --method=auto%s (mixed)" % s]
        ppm = sizes["-m5 --method=ppm%s (mixed)" % s]
        check(auto < ppm, "-m5%s: auto %d bytes, PPM alone %d" % (s, auto, ppm), failures)


def checks(zem, work, failures, args):
    src = os.path.join(work, "src")
    files = build_tree(src, big=False)
    levels = [2]
    for level in levels:
        for solid in (False, True):
            label = "-m%d%s" % (level, " -s" if solid else "")
            lz_archive, lz = run_level(zem, work, src, files, level, solid, failures)
            ppm_archive, ppm = run_level(zem, work, src, files, level, solid, failures, "ppm")
            auto_archive, auto = run_level(zem, work, src, files, level, solid, failures, "auto")
            # (A solid archive's second copy of the text is a chain of long matches, for
            # which LZ is the better method.)
            for name in ("docs/notes.txt",) + (() if solid else ("docs/readme.txt",)):
                check(ppm[name] < lz[name], "%s: PPM packs %s to %d, LZ to %d"
                      % (label, name, ppm[name], lz[name]), failures)
                if not solid:
                    check(auto[name] == ppm[name], "%s: the trial packs %s to %d, PPM to %d"
                          % (label, name, auto[name], ppm[name]), failures)
            if solid and level == levels[-1]:
                damaged(zem, work, ppm_archive, failures)
            for archive in (lz_archive, ppm_archive, auto_archive):
                os.remove(archive)
    check_models(zem, work, src, failures)
    check_mixed(zem, work, failures)
    code, _, _ = zem.run("a", "--method=zip", zem.path(os.path.join(work, "x.zem")), "docs",
                         cwd=src)
    check(code == 2, "--method=zip: exit %d, not 2" % code, failures)


if __name__ == "__main__":
    sys.exit(run_checks("methods", checks))
