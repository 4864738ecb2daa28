#!/usr/bin/env python3
"""Installers whose archive goes on in further volumes (`zem sfx -v`): a three-volume set
installs hidden under both numbering schemes, stored and compressed, solid and encrypted, and
under a name the code page cannot hold; with the second volume moved away the next-volume
prompt comes up, the name typed into it is taken and the next prompt too, and the
installation completes; Cancel in the prompt (shown with the dialog and in a hidden run) ends
with the damaged-data code and leaves no part of the split file behind; unattended, the prompt
is answered with Cancel unseen. The volume sets of the conformance folder, their first volume
put behind the module, install exactly. Every installer runs in one batch.

    volumes.py RUNNER --module M --driver D --zem ZEM --manifest J

RUNNER as for run_module.py.
"""
import hashlib
import json
import os
import random
import shutil
import sys

import run_module as rm
from run_module import Failure, expect

DRIVER_TIMEOUT = ["--timeout-ms", "60000"]
MARKER = b"Zem!\x1a\x07\x00"
IDOK, IDCANCEL = 1, 2
PASSWORD = "volumes"


def tree(module_size):
    """Small files, one larger than a volume of module_size + 40000 bytes (it starts in the
    first and ends in the third), and a small file after it: three volumes."""
    rng = random.Random(5)
    return {
        "app/first.txt": b"before the split\r\n",
        "app/notes.txt": b"".join(b"note %d: text that packs well\r\n" % i for i in range(600)),
        "app/split.bin": rng.randbytes(module_size + 90000),
        "app/z_last.txt": b"after the split\r\n",
    }


class VolumeCase:
    def __init__(self, name, switches, steps=(), change=None, old_numbering=False, exit_code=0,
                 installed=None, check=None, packing=("-m0",), base="setup"):
        self.name, self.switches, self.steps = name, switches, list(steps)
        self.base = base  # the installer's name without .exe
        self.packing = list(packing)  # zem sfx options: compression, encryption
        self.change = change  # what happens to the set before the run: change(folder, names)
        self.old_numbering = old_numbering
        self.exit_code, self.installed, self.check = exit_code, installed, check


def move_second(new_name):
    def change(folder, names):
        os.rename(os.path.join(folder, names[1]), os.path.join(folder, new_name))
    return change


def remove_second(folder, names):
    os.remove(os.path.join(folder, names[1]))


def typed(work, relative):
    """A file below work as the installer's machine names it."""
    return rm.RUNNER.windows_path(work, relative)


def prompts_named(expected):
    """The prompts came in order and each proposed the name it should (its file name)."""
    def check(output):
        shown = [os.path.basename(f["destination"].replace("\\", "/"))
                 for f in rm.report(output, "volume")]
        expect(shown == expected, "prompts proposed %s, expected %s" % (shown, expected))
    return check


def cases(work, files):
    complete = dict(files)
    without_split = {n: files[n] for n in ("app/first.txt", "app/notes.txt")}
    errors = ["msgbox:%d" % IDOK, "start:%d" % IDOK]
    return [
        VolumeCase("silent", ["-S", "-Dout"], installed=complete),
        VolumeCase("silent-old-numbering", ["-S", "-Dout"], old_numbering=True,
                   installed=complete),
        # A name the ANSI code page cannot hold: the volumes are found by their wide names.
        VolumeCase("silent-wide-name", ["-S", "-Dout"], base="\u5b89\u88c5", installed=complete),
        # Compressed, solid and encrypted data (the encrypted split file's cipher blocks
        # run on across the volumes).
        VolumeCase("silent-lz-solid-encrypted", ["-S", "-Dout", "-P" + PASSWORD],
                   packing=["-m3", "-s", "--password=" + PASSWORD], installed=complete),
        # The moved volume is typed in (as a full name: the run's current folder is the
        # destination); the one after it cannot be found from the typed name
        # (moved.part2.zem leads to moved.part3.zem) and is typed in too.
        VolumeCase("prompt-typed-name", ["-Dout"],
                   ["start:%d" % IDOK,
                    "volume:%d:%s" % (IDOK, typed(work, "prompt-typed-name/moved.part2.zem")),
                    "volume:%d:%s" % (IDOK, typed(work, "prompt-typed-name/setup.part3.zem"))],
                   change=move_second("moved.part2.zem"), installed=complete,
                   check=prompts_named(["setup.part2.zem", "moved.part3.zem"])),
        VolumeCase("prompt-cancel", ["-Dout"],
                   ["start:%d" % IDOK, "volume:%d" % IDCANCEL] + errors, change=remove_second,
                   exit_code=3, installed=without_split,
                   check=prompts_named(["setup.part2.zem"])),
        VolumeCase("hidden-run-prompts", ["-S", "-Dout"], ["volume:%d" % IDCANCEL] + errors,
                   change=remove_second, exit_code=3, installed=without_split),
        VolumeCase("unattended-cancels", ["-U", "-Dout"], DRIVER_TIMEOUT, change=remove_second,
                   exit_code=3, installed=without_split),
    ]


def prepare(work, case, files, module_size):
    folder = os.path.join(work, case.name)
    os.makedirs(os.path.join(folder, "out"))
    rm.write_tree(os.path.join(folder, "src"), files)
    arguments = ["-o", case.base + ".exe", "--module", rm.ARGS.module,
                 "-v", str(module_size + 40000)]
    arguments += case.packing
    if case.old_numbering:
        arguments.append("--old-numbering")
    rm.zem_sfx(folder, arguments + ["src/app"])
    names = [case.base + tail for tail in ([".exe", ".z00", ".z01"] if case.old_numbering else
                                           [".part1.exe", ".part2.zem", ".part3.zem"])]
    present = sorted(n for n in os.listdir(folder) if n.startswith(case.base))
    expect(present == sorted(names), "%s: zem sfx wrote %s" % (case.name, present))
    shutil.rmtree(os.path.join(folder, "src"))
    if case.change:
        case.change(folder, names)
    return rm.driver_job(case.name, names[0], case.switches, case.steps)


def judge(work, case, result):
    code, output = result
    folder = os.path.join(work, case.name)
    expect(code == case.exit_code, "exit code %d, expected %d" % (code, case.exit_code))
    got, _ = rm.tree_of(os.path.join(folder, "out"))
    expect(got == case.installed, "installed %s, expected %s" % (sorted(got),
                                                                 sorted(case.installed)))
    stray = [n for n in os.listdir(folder) if not n.startswith((case.base, "moved", "out"))]
    expect(not stray, "written beside the installer: %s" % stray)
    if case.check:
        case.check(output)


def conformance_jobs(work, manifest):
    """The conformance sets: the first volume's archive behind the module, under the first
    volume's name, the other volumes beside it."""
    base = os.path.dirname(manifest)
    with open(manifest) as f:
        entries = [e for e in json.load(f) if e["group"] == "volumes"]
    expect(len(entries) >= 2, "only %d volume sets in the manifest" % len(entries))
    jobs = []
    for number, entry in enumerate(entries):
        name = "conformance-%02d" % number
        folder = os.path.join(work, name)
        os.makedirs(os.path.join(folder, "out"))
        first = os.path.join(base, entry["file"])
        for other in os.listdir(os.path.dirname(first)):
            if other != os.path.basename(first):
                shutil.copyfile(os.path.join(os.path.dirname(first), other),
                                os.path.join(folder, other))
        with open(first, "rb") as f:
            data = f.read()
        expect(MARKER in data, "%s holds no archive" % entry["file"])
        installer = os.path.join(folder, os.path.basename(first))
        shutil.copyfile(rm.ARGS.module, installer)
        with open(installer, "ab") as f:
            f.write(data[data.index(MARKER):])
        jobs.append((entry, rm.driver_job(name, os.path.basename(first), ["-S", "-Dout"])))
    return jobs


def judge_conformance(work, folder, entry, result):
    code, _ = result
    expect(code == entry["exit_code"], "exit code %d, expected %d" % (code, entry["exit_code"]))
    files, _ = rm.tree_of(os.path.join(work, folder, "out"))
    got = {n: hashlib.sha256(d).hexdigest() for n, d in files.items()}
    wanted = {f["name"]: f["sha256"] for f in entry["files"]}
    expect(got == wanted, "files %s, expected %s" % (sorted(got), sorted(wanted)))


def all_in_one_batch(work, manifest):
    module_size = os.path.getsize(rm.ARGS.module)
    files = tree(module_size)
    selected = cases(work, files)
    jobs = [prepare(work, case, files, module_size) for case in selected]
    conformance = conformance_jobs(work, manifest)
    results = rm.drive_all(work, jobs + [job for _, job in conformance])
    failures = []
    for case, result in zip(selected, results):
        try:
            judge(work, case, result)
        except Failure as e:
            failures.append("%s: %s" % (case.name, e))
    for (entry, (folder, _)), result in zip(conformance, results[len(jobs):]):
        try:
            judge_conformance(work, folder, entry, result)
        except Failure as e:
            failures.append("%s: %s" % (entry["file"], e))
    expect(not failures, "; ".join(failures))


def main():
    args = rm.parse_path_arguments("--module", "--driver", "--zem", "--manifest")
    args.locale = None
    checks = [("volume-sets", lambda work: all_in_one_batch(work, args.manifest))]
    return rm.run_checks("volumes", "zemsfx-volumes-", checks)


if __name__ == "__main__":
    sys.exit(main())
