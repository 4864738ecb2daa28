#!/usr/bin/env python3
"""Faults while an installer runs, each ending with its message, exit code and no partial
file: the destination's disk fills up (a 1 MiB tmpfs reached through drive Z:): the write
error box (message 116, caption 126) asks again after Retry and Cancel ends the run with 5;
Cancel pressed in the middle of a large entry ends with 255 and removes the part written; the
installer's own file cut short while the start dialog waits for Install ends with 3, the
damaged-files summary and only the whole files. (Wrong passwords typed into the password box
and a TempMode run that ends by an error are cases of crypt.py and actions.py.) The tmpfs is
mounted here (root needed; where mounting is refused the check fails and says so), and the
file is cut from this side while Wine holds it open: both need wine64 on this machine; in
the i686 machine only the Cancel runs.

    faults.py RUNNER --module M --driver D --zem ZEM --strings TSV [--only NAME,...]
"""
import os
import random
import subprocess
import sys
import tempfile
import time

import run_module as rm
from run_module import expect, fresh, tree_of, write_tree

IDRETRY, IDCANCEL = 4, 2
ZH = "zh_CN.UTF-8"  # the module's texts are Chinese: shown only under code page 936
SMALL = {"app/a-small.txt": b"installed before the fault\r\n" * 4}


class SmallDisk:
    """A tmpfs of size bytes mounted on folder; unmounted on exit."""

    def __init__(self, folder, size):
        self.folder, self.size = folder, size

    def __enter__(self):
        os.makedirs(self.folder)
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % self.size, "tmpfs",
                                 self.folder], capture_output=True)
        expect(result.returncode == 0,
               "cannot mount a small tmpfs (root needed): %r" % result.stderr)
        return self.folder

    def __exit__(self, *exc):
        subprocess.run(["umount", self.folder], check=True)


def installer(work, files, packing):
    src = fresh(work, "src")
    write_tree(src, files)
    rm.zem_sfx(work, ["-o", "setup.exe", "--module", rm.ARGS.module] + packing + ["src/app"])
    return os.path.join(work, "setup.exe")


def only_small_left(out):
    files, _ = tree_of(out) if os.path.isdir(out) else ({}, set())
    return files == SMALL, sorted(files)


def disk_full_retry_cancel(work):
    table = rm.strings_table()
    files = dict(SMALL, **{"app/b-big.bin": random.Random(1).randbytes(2 << 20)})
    installer(work, files, ["-m0"])
    with SmallDisk(os.path.join(work, "disk"), 1 << 20) as disk:
        # The box again after Retry (the disk is still full), then Cancel; the start dialog
        # shows the log with Close.
        steps = ["msgbox:%d" % IDRETRY, "msgbox:%d" % IDCANCEL, "start:1"]
        code, output = rm.drive(work, "setup.exe", ["-S", "-D" + rm.RUNNER.windows_path(
            disk, "out")], steps, locale=ZH)
        boxes = rm.report(output, "msgbox")
        expect(code == 5, "exit code %d, expected 5" % code)
        wanted = table[116].replace("%s", "app\\b-big.bin")
        expect(len(boxes) == 2 and all(b["caption"] == table[126] and b["text"] == wanted
                                       for b in boxes), "the write error boxes %r" % boxes)
        start = rm.report(output, "start")
        expect(start and start[-1]["ok"] == table[125] and wanted in start[-1]["text"],
               "the log after Cancel %r" % start)
        whole, left = only_small_left(os.path.join(disk, "out"))
        expect(whole, "left on the full disk: %s" % left)


def cancel_in_large_entry(work):
    # Text that PPM packs some twenty-five to one and decodes at tens of MB/s: the large
    # entry's data is almost all of the installer's file after the module, and decoding it
    # takes seconds. The progress bar shows the share of the file read: Cancel goes once that
    # entry's data is under way.
    src = fresh(work, "src")
    write_tree(src, SMALL)
    rng = random.Random(4)
    lines = (32 if rm.ARGS.vm_run else 96) << 15  # the emulated processor is far slower
    colours = [b"red", b"green", b"blue", b"amber"]
    with open(os.path.join(src, "app", "b-large.txt"), "wb") as f:
        for block in range(0, lines, 4096):
            f.write(b"".join(b"line %d of a large text, %s\r\n" % (i, rng.choice(colours))
                             for i in range(block, block + 4096)))
    rm.zem_sfx(work, ["-o", "setup.exe", "--module", rm.ARGS.module, "--method=ppm", "-m2",
                      "src/app"])
    os.remove(os.path.join(src, "app", "b-large.txt"))
    size, module = os.path.getsize(os.path.join(work, "setup.exe")), os.path.getsize(
        rm.ARGS.module)
    under_way = 100 * module // size + 3
    out = fresh(work, "out")
    code, output = rm.drive(work, "setup.exe", ["-Dout"],
                            ["start:1", "progress:%d:%d" % (IDCANCEL, under_way)])
    expect(code == 255, "exit code %d, expected 255" % code)
    pressed = rm.report(output, "progress")
    expect(pressed and "b-large.txt" in pressed[0]["text"],
           "Cancel was not pressed while the large entry was extracted: %r" % pressed)
    whole, left = only_small_left(out)
    expect(whole, "left after Cancel: %s" % left)


def truncated_after_start(work):
    table = rm.strings_table()
    files = dict(SMALL, **{"app/b-big.bin": random.Random(2).randbytes(300000)})
    setup = installer(work, files, ["-m0"])
    out = fresh(work, "out")
    flag = os.path.join(work, "cut.flag")
    steps = ["start:0", "file:0:" + rm.RUNNER.windows_path(work, "cut.flag"), "start:1",
             "msgbox:1", "start:1"]
    log = os.path.join(work, "driver.txt")
    with open(log, "wb") as report:
        process = subprocess.Popen(
            [rm.ARGS.wine_run, rm.ARGS.driver] + steps + ["--", "setup.exe", "-Dout"],
            cwd=work, stdin=subprocess.DEVNULL, stdout=report, stderr=subprocess.STDOUT,
            env=dict(os.environ, ZEM_WINE_LOCALE=ZH, ZEM_WINE_TIMEOUT="600"))
    try:
        # The start dialog is up (its report is out): the module has read its script and
        # waits for Install. Cut the file halfway into the large entry's data.
        end = time.monotonic() + 300
        while b"\nstart " not in b"\n" + open(log, "rb").read():
            expect(process.poll() is None and time.monotonic() < end,
                   "no start dialog: %r" % open(log, "rb").read())
            time.sleep(0.05)
        os.truncate(setup, os.path.getsize(setup) - 150000)
        open(flag, "wb").close()
        code = process.wait(timeout=600)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    output = open(log, "rb").read().decode("utf-8", "replace")
    print(rm.indent(output))
    boxes = rm.report(output, "msgbox")
    expect(code == 3, "exit code %d, expected 3" % code)
    expect(boxes and boxes[0]["text"] == table[132], "summary %r" % boxes)
    start = rm.report(output, "start")
    expect(start and table[113].replace("%s", "app\\b-big.bin") in start[-1]["text"] and
           table[103] in start[-1]["text"], "the log after the cut %r" % start[-1:])
    whole, left = only_small_left(out)
    expect(whole, "left after the cut: %s" % left)


def temp_mode_disk_full(work):
    """TempMode with the temp folder on the full disk: the run that ends by Cancel in the
    write error box removes its ZemSFX folder with what it had extracted."""
    table = rm.strings_table()
    src = fresh(work, "src")
    write_tree(src, dict(SMALL, **{"app/b-big.bin": random.Random(3).randbytes(2 << 20)}))
    with open(os.path.join(work, "script.txt"), "wb") as f:
        f.write(b"TempMode\r\n")
    rm.zem_sfx(work, ["-o", "setup.exe", "--module", rm.ARGS.module, "-m0", "--script",
                      "script.txt", "src/app"])
    with SmallDisk(os.path.join(work, "disk"), 1 << 20) as disk:
        temp = rm.RUNNER.windows_path(disk, ".")
        steps = ["--env", "TEMP=" + temp, "--env", "TMP=" + temp, "msgbox:%d" % IDCANCEL,
                 "start:1"]
        code, output = rm.drive(work, "setup.exe", ["-S"], steps, locale=ZH)
        boxes = rm.report(output, "msgbox")
        expect(code == 5, "exit code %d, expected 5" % code)
        expect(len(boxes) == 1 and boxes[0]["text"] == table[116].replace(
            "%s", "app\\b-big.bin"), "the write error box %r" % boxes)
        start = rm.report(output, "start")
        folder = rm.RUNNER.windows_path(disk, "ZemSFX0")
        expect(start and start[-1]["destination"].lower() == folder.lower(),
               "not extracted into %s: %r" % (folder, start[-1:]))
        left = os.listdir(disk)
        expect(not left, "left in the temp folder: %s" % left)


CHECKS = [("disk-full-retry-cancel", disk_full_retry_cancel),
          ("temp-mode-disk-full", temp_mode_disk_full),
          ("cancel-in-large-entry", cancel_in_large_entry),
          ("truncated-after-start", truncated_after_start)]


# The checks that mount or cut files on this side of Wine: wine64 on this machine only.
HERE_ONLY = {"disk-full-retry-cancel", "temp-mode-disk-full", "truncated-after-start"}


def main():
    rm.parse_path_arguments("--module", "--driver", "--zem", "--strings", optional=("--only",))
    rm.ARGS.locale = None
    if rm.ARGS.vm_run:
        chosen = set(rm.ARGS.only.split(",")) if rm.ARGS.only else {n for n, _ in CHECKS}
        if chosen & HERE_ONLY:
            print("in the machine only: %s" % sorted({n for n, _ in CHECKS} - HERE_ONLY))
            return 1
    return rm.run_checks("fault", "zemsfx-faults-", CHECKS, rm.ARGS.only)


if __name__ == "__main__":
    sys.exit(main())
