#!/usr/bin/env python3
"""Pictures of the installer's dialogs for a person to judge, saved as PNG files.

    screenshots.py RUNNER --module M --driver D --zem ZEM --strings TSV --artifacts DIR

Each picture: an installer built with `zem sfx` is started through ui_driver.exe, whose last
step only reports the window (button 0) and leaves it open. Under wine64 here (RUNNER
--wine-run), once the report line is out the window is photographed with ImageMagick's import
from the X display, and the driver ends the installer when its time is up (exits 77 when
import is missing). In the virtual machine (--vm-run), the driver leaves the installer open
once it is idle and ends, and the machine photographs its screen. Pictures: start.png (the
start dialog), license.png (the licence), error-summary.png and error.png (an archive with a
damaged entry: the summary box, then the dialog with the log and its Close button).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

import run_module
import runners
from run_module import DAMAGED, Failure, damage, expect, fresh, report, write_tree

SKIP = 77
HOLD_MS = 15000  # how long the driver keeps the photographed window open
# The module's texts are Chinese: a locale whose code page has them.
LOCALE = "zh_CN.UTF-8"
LICENSE = ("License=Licence agreement\r\n{\r\nPlease read these terms before you install.\r\n\r\n"
           "1. You may install and use the program on any number of computers.\r\n\r\n"
           "2. The program comes without any warranty.\r\n}\r\n")


def window_id(caption):
    """The X window of a top-level Wine window with this caption, or None."""
    listing = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, errors="replace").stdout
    best = None
    for line in listing.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)', line)
        if m and m.group(2) == caption:
            area = int(m.group(3)) * int(m.group(4))
            if best is None or area > best[1]:
                best = (m.group(1), area)
    return best[0] if best else None


def photograph(work, name, switches, steps, kind, picture, check=None):
    if isinstance(run_module.RUNNER, runners.VmRunner):
        return photograph_in_machine(work, name, switches, steps, kind, picture, check)
    return photograph_here(work, name, switches, steps, kind, picture, check)


def photograph_in_machine(work, name, switches, steps, kind, picture, check):
    """The machine's screen once the driver reported the last step's window and the installer
    is idle."""
    if os.path.exists(picture):
        os.remove(picture)
    code, output = run_module.RUNNER.photograph(
        run_module.driver_job(".", name, switches, steps), work, picture, LOCALE)
    print("  %s: %s\n%s" % (kind, picture, run_module.indent(output)))
    wanted = len([s for s in steps if s.startswith(kind + ":")])
    expect(code == 0 and len(report(output, kind)) >= wanted, "no %s window" % kind)
    expect(os.path.isfile(picture), "no picture taken")
    colours, painted = screen_contents(picture)
    # A dialog has a face, a frame, text and buttons; an empty screen has one colour. The
    # smallest window photographed, a message box, covers about 20000 pixels.
    expect(colours >= 4 and painted >= 10000,
           "%s shows no window: %d colours, %d pixels off the background"
           % (picture, colours, painted))
    if check:
        check(report(output, kind)[-1])


def screen_contents(picture):
    """(number of colours, pixels differing from the top left one) of an 8-bit RGB PNG
    without row filters, as the machine writes its screenshots."""
    with open(picture, "rb") as f:
        data = f.read()
    expect(data[:8] == b"\x89PNG\r\n\x1a\n", "%s is no PNG" % picture)
    at, idat, width = 8, b"", 0
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width = int.from_bytes(body[:4], "big")
            expect(body[8:10] == b"\x08\x02", "%s is no 8-bit RGB picture" % picture)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    pixels = zlib.decompress(idat)
    stride = 1 + 3 * width
    expect(width and all(pixels[r] == 0 for r in range(0, len(pixels), stride)),
           "%s uses row filters" % picture)
    background = pixels[1:4]
    colours, painted = set(), 0
    for row in range(0, len(pixels), stride):
        line = pixels[row + 1:row + stride]
        for x in range(0, len(line), 3):
            pixel = line[x:x + 3]
            if pixel != background:
                painted += 1
                if len(colours) < 64:
                    colours.add(pixel)
    return len(colours) + 1, painted


def photograph_here(work, name, switches, steps, kind, picture, check=None):
    """Runs the installer until the report of the last step's window, photographs it."""
    log = os.path.join(work, "driver.log")
    command = [run_module.ARGS.wine_run, os.path.abspath(run_module.ARGS.driver),
               "--timeout-ms", str(HOLD_MS)] + steps + ["--", name] + switches
    env = dict(os.environ, ZEM_WINE_TIMEOUT="120", ZEM_WINE_LOCALE=LOCALE)
    with open(log, "wb") as out:
        process = subprocess.Popen(command, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.STDOUT)
    try:
        deadline = time.time() + 60
        wanted = len([s for s in steps if s.startswith(kind + ":")])
        while True:
            with open(log, "rb") as f:
                output = f.read().decode("utf-8", "replace")
            if len(report(output, kind)) >= wanted:
                break
            expect(process.poll() is None and time.time() < deadline,
                   "no %s window:\n%s" % (kind, output))
            time.sleep(0.2)
        shown = report(output, kind)[-1]
        # A window reported by the driver may not be mapped and painted yet on a busy
        # machine: look again for a few seconds before calling the picture empty.
        for attempt in range(6):
            time.sleep(0.8 if attempt == 0 else 1.0)
            window = window_id(shown["caption"])
            target = window or "root"
            shot = subprocess.run(["import", "-window", target, picture],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
            if shot.returncode == 0 and os.path.getsize(picture) > 1000:
                break
        expect(shot.returncode == 0, "import failed: %s" % shot.stdout.decode(errors="replace"))
        print("  %s: %s (X window %s)\n%s" % (kind, picture, target, run_module.indent(output)))
        expect(os.path.getsize(picture) > 1000, "%s is empty" % picture)
        if check:
            check(shown)
    finally:
        process.wait(timeout=HOLD_MS // 1000 + 150)


def build(work, script, files=None, packing=()):
    src = fresh(work, "src")
    write_tree(src, files or run_module.TREE)
    arguments = ["-o", "setup.exe", "--module", run_module.ARGS.module] + list(packing)
    if script is not None:
        with open(os.path.join(work, "script.txt"), "wb") as f:
            f.write(script.encode("utf-8"))
        arguments += ["--script", "script.txt"]
    run_module.zem_sfx(work, arguments + ["src/app"])


def main():
    args = run_module.parse_path_arguments(
        "--module", "--driver", "--zem", "--strings", "--artifacts")
    os.environ.setdefault("DISPLAY", ":99")  # where wine-run shows the windows
    in_machine = isinstance(run_module.RUNNER, runners.VmRunner)
    if not in_machine and (not shutil.which("import") or not shutil.which("xwininfo")):
        print("SKIP: ImageMagick's import or xwininfo is missing (scripts/bootstrap installs them)")
        return SKIP
    table = run_module.strings_table()
    os.makedirs(args.artifacts, exist_ok=True)
    shots = os.path.join(args.artifacts, "{}.png")
    work = tempfile.mkdtemp(prefix="zemsfx-shots-")
    failures = []

    def shoot(what, *arguments, **options):
        print("== " + what)
        try:
            photograph(work, "setup.exe", *arguments, **options)
        except (Failure, runners.RunnerFailure, subprocess.SubprocessError, OSError) as e:
            failures.append("%s: %s" % (what, e))
            print("  FAIL: %s" % e)

    try:
        fresh(work, "out")
        build(work, None)
        shoot("start", ["-Dout"], ["start:0"], "start", shots.format("start"))
        build(work, LICENSE)
        shoot("license", ["-Dout"], ["license:0"], "license", shots.format("license"),
              check=lambda shown: expect("Please read" in shown["text"], "licence text %r"
                                         % shown["text"]))
        tree = dict(run_module.TREE, **{"app/damaged.txt": DAMAGED})
        build(work, "Overwrite=1\r\n", tree, ["-m0"])
        damage(os.path.join(work, "setup.exe"), DAMAGED)
        shoot("error-summary", ["-S", "-Dout"], ["msgbox:0"], "msgbox",
              shots.format("error-summary"), check=lambda shown: expect(
                  shown["text"] == table[132], "summary %r" % shown["text"]))
        fresh(work, "out")
        shoot("error", ["-S", "-Dout"], ["msgbox:1", "start:0"], "start", shots.format("error"),
              check=lambda shown: expect(
                  shown["ok"] == table[125] and "damaged.txt" in shown["text"],
                  "button %r, log %r" % (shown["ok"], shown["text"])))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed" % (4 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
