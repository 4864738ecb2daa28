#!/usr/bin/env python3
"""`zem x -y` into a destination where links stand under the entries' names: a symbolic link
to a file, a dangling link, a link to a folder on an entry's path and in place of a folder
entry are refused (message 110, exit 9) and left as they are, a hard link loses only its name
in the destination, and nothing outside the destination changes, neither bytes nor modes nor
times. Under Wine only the folder cases run: Wine shows a link to a folder as a reparse point,
but a link to a file as the file itself and a dangling link as nothing."""

import os
import sys

from zem_cli import check, fresh_dir, message_pairs, run_checks, write_tree

SOURCE = {
    "plain.txt": b"new plain",
    "sym.txt": b"new through symlink",
    "dangling.txt": b"new through dangling link",
    "hard.txt": b"new hard",
    "via/inner.txt": b"new through linked folder",
    "deep/via/inner.txt": b"new through a deeper linked folder",
}
EMPTY_FOLDERS = ["linkeddir"]


def plant_symlink(dest, outside):
    os.symlink(os.path.join(outside, "target.txt"), os.path.join(dest, "sym.txt"))


def plant_dangling(dest, outside):
    os.symlink(os.path.join(outside, "ghost.txt"), os.path.join(dest, "dangling.txt"))


def plant_hard(dest, outside):
    os.link(os.path.join(outside, "hard-original.txt"), os.path.join(dest, "hard.txt"))


def plant_folder(dest, outside):
    os.symlink(os.path.join(outside, "dir"), os.path.join(dest, "via"))


def plant_deep_folder(dest, outside):
    os.makedirs(os.path.join(dest, "deep"))
    os.symlink(os.path.join(outside, "dir2"), os.path.join(dest, "deep", "via"))


def plant_folder_entry(dest, outside):
    os.symlink(os.path.join(outside, "dir3"), os.path.join(dest, "linkeddir"))


# (what is planted, the destination name it takes, refused with message 110, seen under Wine)
CASES = [
    (plant_symlink, "sym.txt", True, False),
    (plant_dangling, "dangling.txt", True, False),
    (plant_hard, "hard.txt", False, False),
    (plant_folder, "via/inner.txt", True, True),
    (plant_deep_folder, "deep/via/inner.txt", True, True),
    (plant_folder_entry, "linkeddir", True, True),
]

OUTSIDE = {
    "target.txt": b"outside target",
    "hard-original.txt": b"outside hard original",
    "dir/inner.txt": b"outside inner",
    "dir2/inner.txt": b"outside inner 2",
    "dir3/keep.txt": b"outside keep",
}


def snapshot(root):
    """Every path below root with its kind, bytes, mode and modification time."""
    state = {}
    for parent, dirs, names in os.walk(root):
        for name in dirs + names:
            path = os.path.join(parent, name)
            info = os.lstat(path)
            data = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    data = f.read()
            state[os.path.relpath(path, root)] = (info.st_mode, info.st_mtime_ns, data)
    return state


def planted(dest, name):
    """The path of the link planted on the way to an entry's name (its first linked part)."""
    path = dest
    for part in name.split("/"):
        path = os.path.join(path, part)
        if os.path.islink(path):
            return path
    return path


def links(zem, work, failures):
    cases = [c for c in CASES if c[3] or not zem.emulator]
    src = fresh_dir(work, "src")
    write_tree(src, SOURCE)
    for folder in EMPTY_FOLDERS:
        os.makedirs(os.path.join(src, folder))
    archive = os.path.join(work, "links.zem")
    code, _, err = zem.run("a", "-m0", zem.path(archive), ".", cwd=src)
    check(code == 0, "links: archiving ended %d %r" % (code, err), failures)

    box = fresh_dir(work, "box")
    outside = os.path.join(box, "outside")
    dest = os.path.join(box, "dest")
    write_tree(outside, OUTSIDE)
    os.makedirs(os.path.join(outside, "dir3", "empty"))
    os.makedirs(dest)
    for plant, _, _, _ in cases:
        plant(dest, outside)
    # Times a write through a link would change are set into the past first.
    for parent, dirs, names in os.walk(outside):
        for name in dirs + names:
            os.utime(os.path.join(parent, name), ns=(10**18, 10**18))
    before = snapshot(outside)

    code, _, err = zem.run("--message-ids", "x", "-y", zem.path(archive), zem.path(dest) + os.sep)
    refused = [c for c in cases if c[2]]
    check(code == (9 if refused else 0), "links: exit %d %r" % (code, err), failures)
    check(snapshot(outside) == before, "links: outside changed", failures)
    check(sorted(os.listdir(box)) == ["dest", "outside"],
          "links: box holds %r" % os.listdir(box), failures)
    check(not os.path.lexists(os.path.join(outside, "ghost.txt")),
          "links: the dangling link's target was created", failures)

    named = set()
    for _, name, is_refused, _ in refused:
        named.update(arg.replace("\\", "/") for number, arg in message_pairs(err)
                     if number == 110 and arg.replace("\\", "/").endswith(name))
    for _, name, is_refused, _ in cases:
        path = planted(dest, name)
        if is_refused:
            check(os.path.islink(path), "links: %s is no longer a link" % name, failures)
            check(any(n.endswith(name) for n in named), "links: no 110 for %s" % name, failures)
        else:
            # The hard link lost only its name here: the entry's bytes in a file of its own.
            with open(path, "rb") as f:
                check(f.read() == SOURCE[name], "links: %s has the wrong bytes" % name, failures)
            check(os.stat(path).st_nlink == 1, "links: %s is still linked" % name, failures)
    with open(os.path.join(dest, "plain.txt"), "rb") as f:
        check(f.read() == SOURCE["plain.txt"], "links: plain.txt not extracted", failures)
    # The clean-up of the work folder follows links: the dangling one would stop it.
    for _, name, is_refused, _ in refused:
        path = planted(dest, name)
        if os.path.islink(path):
            os.unlink(path)


def checks(zem, work, failures, args):
    links(zem, work, failures)


if __name__ == "__main__":
    sys.exit(run_checks("links", checks))
