#!/usr/bin/env python3
"""SOURCE_DATE_EPOCH: every time zem stores (modification, creation, access) that is later than
it is stored as it, earlier ones as they are, so `zem a` and `zem sfx` give byte-identical
output from the same files after their times have moved on. A value that is no count of
seconds is warned about and changes nothing."""

import os
import sys

from zem_cli import check, local_stamp, run_checks, write_tree

EPOCH = 1700000000  # 2023-11-14
OLD = EPOCH - 10 * 86400
FILES = {
    "app/setup.ini": b"[setup]\nname=demo\n",
    "app/bin/tool.dat": bytes(range(256)) * 64,
    "app/old.txt": b"written long before the release\n",
}
# A bare module is an executable without an archive marker: its header is enough here.
FAKE_MODULE = b"MZ" + bytes(510)


def age(src, newer_than_epoch):
    """Old gets a time before the epoch; every other file and folder one after it, later at
    each call (deepest first, so a folder keeps its own)."""
    paths = sorted({os.path.dirname(p) for p in FILES} | set(FILES) | {"app/bin"},
                   key=lambda p: (-p.count("/"), p))
    for rel in paths:
        seconds = OLD if rel == "app/old.txt" else newer_than_epoch
        os.utime(os.path.join(src, rel), (seconds, seconds))


def build(zem, work, src, name, epoch):
    """zem a and zem sfx of app with SOURCE_DATE_EPOCH (None: unset); their bytes and stderr."""
    env_before = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is None:
        os.environ.pop("SOURCE_DATE_EPOCH", None)
    else:
        os.environ["SOURCE_DATE_EPOCH"] = epoch
    try:
        outputs, errors = [], b""
        archive, installer = (os.path.join(work, name + suffix) for suffix in (".zem", ".exe"))
        for output, command in ((archive, ["a", "-m3", zem.path(archive)]),
                                (installer, ["sfx", "-o", zem.path(installer), "--module",
                                             zem.path(os.path.join(work, "module.exe"))])):
            code, _, err = zem.run(*command, "app", cwd=src)
            if code != 0:
                raise AssertionError("zem %s: exit %d %r" % (command[0], code, err))
            errors += err
            with open(output, "rb") as f:
                outputs.append(f.read())
        return outputs, errors
    finally:
        if env_before is None:
            os.environ.pop("SOURCE_DATE_EPOCH", None)
        else:
            os.environ["SOURCE_DATE_EPOCH"] = env_before


def checks(zem, work, failures, args):
    src = os.path.join(work, "src")
    write_tree(src, FILES)
    with open(os.path.join(work, "module.exe"), "wb") as f:
        f.write(FAKE_MODULE)
    age(src, EPOCH + 86400)
    first, _ = build(zem, work, src, "first", str(EPOCH))
    age(src, EPOCH + 5 * 86400 + 1)
    second, _ = build(zem, work, src, "second", str(EPOCH))
    for label, a, b in zip(("zem a", "zem sfx"), first, second):
        check(a == b, "%s: the output changed with the files' times" % label, failures)

    _, _, rows, _ = zem.list_json(os.path.join(work, "first.zem"))
    check(len(rows) == 5, "listed %d entries" % len(rows), failures)
    clamped = local_stamp(EPOCH * 10**9)
    for row in rows:
        name = row["name"].replace("\\", "/")
        kept = local_stamp(OLD * 10**9) if name == "app/old.txt" else clamped
        for field, wanted in (("mtime", kept), ("atime", kept)):
            check(row.get(field) == wanted, "%s %s %s, expected %s"
                  % (name, field, row.get(field), wanted), failures)
        # Creation is now where the file system keeps it (then clamped); Wine gives zem.exe
        # an older time of the file instead. Either way it is not after the epoch.
        created = row.get("ctime")
        check(created is None or created <= clamped, "%s ctime %s, after %s"
              % (name, created, clamped), failures)

    # Without the variable, or with one that is no count of seconds, the times are the files'.
    third, _ = build(zem, work, src, "third", None)
    fourth, errors = build(zem, work, src, "fourth", "2023-11-14")
    check(b"SOURCE_DATE_EPOCH" in errors, "no warning about a date that is no count of "
          "seconds: %r" % errors, failures)
    check(third[0] != first[0], "without SOURCE_DATE_EPOCH the times were still clamped",
          failures)
    _, _, rows, _ = zem.list_json(os.path.join(work, "fourth.zem"))
    newest = local_stamp((EPOCH + 5 * 86400 + 1) * 10**9)
    check(any(row.get("mtime") == newest for row in rows),
          "an unusable SOURCE_DATE_EPOCH clamped the times", failures)


if __name__ == "__main__":
    sys.exit(run_checks("reproducible", checks))
