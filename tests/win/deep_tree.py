#!/usr/bin/env python3
"""Long paths: an installer puts a deep tree whose longest path, destination included, is
1023 characters (far beyond the 260 of old Windows programs; plain ASCII names, which have
no Unicode form in the archive, and umlauts in another branch): every file arrives whole
under its own name, also in a destination 40 characters longer, where that path is longer
than a name in the archive may be.

    deep_tree.py RUNNER --module M --driver D --zem ZEM [--only NAME[,NAME...]]

RUNNER as for run_module.py.
"""
import os
import sys

import run_module as rm
from run_module import expect, fresh, tree_of, write_tree

LONGEST = 1023  # characters of the longest full path below the first destination
COMPONENT = 200  # below every file system's limit of 255 per name
LONGER = "x" * 40


def deep_names(destination):
    """Relative names below the destination (its Windows form): folders of COMPONENT
    characters and one file whose full path is exactly LONGEST characters long; beside them a
    short file and a folder with umlauts."""
    folders = ["app", "f" * COMPONENT]
    while True:
        stem = "/".join(folders)
        left = LONGEST - len(destination) - 1 - len(stem) - 1
        if left <= COMPONENT:
            break
        folders.append(chr(ord("g") + len(folders)) * min(COMPONENT, left - 60))
    expect(left > 20, "the work folder's path leaves %d characters" % left)
    longest = stem + "/" + "z" * (left - 4) + ".txt"
    return {
        "app/short.txt": b"short\r\n",
        "app/" + "u" * (COMPONENT - 4) + "\u00fc\u00f6\u00e4x/v.txt": b"umlauts\r\n",
        longest: b"at the end of the longest path\r\n",
    }, longest


def installs_deep_tree(work):
    run = os.path.join(work, "run")
    os.makedirs(os.path.join(run, "out"))
    os.makedirs(os.path.join(run, "out" + LONGER))
    tree, longest = deep_names(rm.RUNNER.windows_path(run, "out"))
    write_tree(fresh(work, "src"), tree)
    # Packed from inside src: the longest path zem opens is the entry name itself.
    rm.zem_sfx(os.path.join(work, "src"), ["-o", os.path.join("..", "run", "setup.exe"),
                                           "--module", rm.ARGS.module, "app"])
    jobs = [rm.driver_job("run", "setup.exe", ["-U", "-Dout"]),
            rm.driver_job("run", "setup.exe", ["-U", "-Dout" + LONGER])]
    (fits, _), (too_long, _) = rm.drive_all(work, jobs)
    files, _ = tree_of(os.path.join(run, "out"))
    expect(fits == 0 and files == tree, "exit code %d, installed names of %s characters"
           % (fits, sorted(len(n) for n in files)))
    files, _ = tree_of(os.path.join(run, "out" + LONGER))
    expect(too_long == 0 and files == tree,
           "beyond %d characters: exit code %d, installed names of %s characters" %
           (LONGEST, too_long, sorted(len(n) for n in files)))


def main():
    rm.parse_path_arguments("--module", "--driver", "--zem", optional=("--only",))
    rm.ARGS.locale = None
    return rm.run_checks("long path", "zemsfx-deep-", [("deep-tree", installs_deep_tree)],
                         rm.ARGS.only)


if __name__ == "__main__":
    sys.exit(main())
