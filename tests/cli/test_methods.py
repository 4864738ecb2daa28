#!/usr/bin/env python3
"""`zem a --method=ppm|auto`: the generated tree of the compress test (without its file
longer than the window) round trips through `zem x` and `zem t` with the PPM method and
with the method chosen by trial, at level 2, solid and not; the listing shows the level
as method and the solid flags as for LZ. PPM packs the text smaller than LZ at the same
level, the trial takes PPM for the text, and a damaged PPM archive fails `zem t` with
code 3. A method that is not known is a usage error."""

import os
import sys

from test_compress import build_tree, damaged, run_level
from zem_cli import check, run_checks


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
    code, _, _ = zem.run("a", "--method=zip", zem.path(os.path.join(work, "x.zem")), "docs",
                         cwd=src)
    check(code == 2, "--method=zip: exit %d, not 2" % code, failures)


if __name__ == "__main__":
    sys.exit(run_checks("methods", checks))
