#!/usr/bin/env python3
"""Streams and security descriptors through zem: `zem a --stream/--acl` stores them after
their entries (and refuses names and descriptors an installer would refuse), `zem x` leaves
them alone unless asked, and with --streams/--acl puts them back where the system keeps them
(zem.exe under Wine: a stream is a file "name:stream" beside its file, which is how these
checks see it; a file with a one-character name gets its own stream, not a drive's file),
while on Linux it only says that it cannot."""

import os
import sys

from zem_cli import check, fresh_dir, message_pairs, run_checks, write_tree


def build(zem, work, options, failures, expect=0):
    archive = os.path.join(work, "svc.zem")
    if os.path.exists(archive):
        os.remove(archive)
    code, _, err = zem.run("a", "-m3", zem.path(archive), "a.txt", "x", *options,
                           cwd=os.path.join(work, "src"))
    check(code == expect, "zem a %s: exit %d, expected %d %r" % (options, code, expect, err),
          failures)
    return archive


def stored_options(zem, work):
    return ["--stream", "a.txt:notes=" + zem.path(os.path.join(work, "src", "notes.txt")),
            "--stream", "x:s=" + zem.path(os.path.join(work, "src", "notes.txt")),
            "--acl", "a.txt=O:BAG:SYD:(A;;FA;;;BA)(A;;0x1200a9;;;WD)"]


def refused_options(zem, work, failures):
    notes = zem.path(os.path.join(work, "src", "notes.txt"))
    cases = [
        ["--stream", "a.txt:..\\evil=" + notes],   # a path in a stream name
        ["--stream", "a.txt::$DATA=" + notes],     # the file's own data
        ["--stream", "a.txt:CON=" + notes],        # a device
        ["--stream", "a.txt=" + notes],            # no stream name
        ["--stream", "a.txt:s=" + notes + ".missing"],
        ["--acl", "a.txt=D:(Q;;FA;;;WD)"],         # not descriptor text
        ["--acl", "a.txt=" + notes],               # a file that holds no descriptor
        ["--acl", "../a.txt=D:"],                  # not an entry name
    ]
    for options in cases:
        build(zem, work, options, failures, expect=2)
    # A name that matches no entry is a warning; the archive is written without it.
    build(zem, work, ["--stream", "b.txt:s=" + notes], failures, expect=1)


def extract(zem, work, archive, options, failures):
    out = fresh_dir(work, "out")
    code, _, err = zem.run("x", *options, zem.path(archive), cwd=out)
    check(code == 0, "zem x %s: exit %d %r" % (options, code, err), failures)
    return out, err


def checks(zem, work, failures, args):
    write_tree(os.path.join(work, "src"),
               {"a.txt": b"main data", "x": b"one letter", "notes.txt": b"stream content"})
    archive = build(zem, work, stored_options(zem, work), failures)
    refused_options(zem, work, failures)
    archive = build(zem, work, stored_options(zem, work), failures)

    # Without the switches: the files only, on every system.
    out, err = extract(zem, work, archive, [], failures)
    check(sorted(os.listdir(out)) == ["a.txt", "x"],
          "zem x without switches left %s" % sorted(os.listdir(out)), failures)

    out, err = extract(zem, work, archive, ["--streams", "--acl"], failures)
    names = sorted(os.listdir(out))
    if zem.emulator:
        check(names == ["a.txt", "a.txt:notes", "x", "x:s"],
              "zem.exe x --streams left %s" % names, failures)
        for stream in ("a.txt:notes", "x:s"):
            path = os.path.join(out, stream)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    check(f.read() == b"stream content", "%s holds other data" % stream,
                          failures)
    else:
        check(names == ["a.txt", "x"], "zem x --streams on Linux left %s" % names, failures)
        check(b"no effect here" in err, "zem x --streams on Linux said nothing: %r" % err,
              failures)
    with open(os.path.join(out, "a.txt"), "rb") as f:
        check(f.read() == b"main data", "a.txt changed by its stream", failures)


if __name__ == "__main__":
    sys.exit(run_checks("services", checks))
