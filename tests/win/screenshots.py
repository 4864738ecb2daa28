#!/usr/bin/env python3
"""Pictures of the installer's dialogs for a person to judge, saved as PNG files.

    screenshots.py RUNNER --module M --driver D --zem ZEM --strings TSV --artifacts DIR

Each picture: an installer built with `zem sfx` is started through ui_driver.exe, whose last
step only reports the window (button 0) once it is ready (nothing of it waits to be painted)
and keeps it open for the picture; the report names the window's size and place. Under wine64
here (RUNNER --wine-run) the driver holds the window until this script has its picture: the X
window that shows it is taken with ImageMagick's import until the picture is painted (exits 77
when import is missing). In the virtual machine (--vm-run) the driver leaves the installer
open and ends, and the machine photographs its screen at that moment; the window's place on
it is cut out. Either picture must be painted: the size the window has, more than a few
colours, and no unpainted (black) area. Pictures: start.png (the start dialog), panel-html.png
and panel-plain.png (the panel text given as HTML and as plain text; under wine64 also
panel-no-browser.png, the HTML text with the browser's DLL switched off), license.png
(the licence), error-summary.png and error.png (an archive with a damaged entry: the summary
box, then the dialog with the log and its Close button). With --dpi N (wine64 only) the
pictures are taken in a Wine prefix of their own whose screen has N dots per inch, to see
the dialogs of the DPI-aware module laid out at that size, unclipped (all but the licence,
which at 192 DPI is wider than the 1280 pixels of the test display).

A picture shows whatever covers the window on the display, so CTest runs this test alone
under wine64 (each run in the machine has a display of its own).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import run_module
import runners
from run_module import DAMAGED, Failure, damage, expect, fresh, report, write_tree

SKIP = 77
# Generous: a busy machine runs several Wine programs beside this one.
WINDOW_TIMEOUT_S = 180  # until the driver reports the window
PAINT_TIMEOUT_S = 60  # until the picture of the window is painted
POLL_S = 0.25
# The module's texts are Chinese: a locale whose code page has them.
LOCALE = "zh_CN.UTF-8"
LICENSE = ("License=Licence agreement\r\n{\r\nPlease read these terms before you install.\r\n\r\n"
           "1. You may install and use the program on any number of computers.\r\n\r\n"
           "2. The program comes without any warranty.\r\n}\r\n")


PANEL_TEXTS = [
    ("html", "Title=Panel\r\nText\r\n{\r\n<html><head><style>p{color:red}</style></head><body>"
     "<h1>Welcome</h1><p>Install <b>Panel</b> now.</p>Visit <a href=\"http://example.invalid/\">"
     "the site</a>&nbsp;later.</body></html>\r\n}\r\n",
     ["Welcome", "Install Panel now.", "Visit the site", "later."]),
    ("plain", "Title=Panel\r\nText\r\n{\r\nFirst paragraph, line one\r\nline two\r\n\r\n"
     "Second  paragraph <b>not a tag</b>\r\n}\r\n",
     ["First paragraph, line one line two", "Second paragraph not a tag"]),
]


def panel_check(wanted):
    """The dialog's own text control shows the plain form: the pieces in order, no markup."""
    def check(shown):
        text = shown["text"]
        at = 0
        for piece in wanted:
            found = text.find(piece, at)
            expect(found >= 0, "panel text %r lacks %r" % (text, piece))
            at = found + len(piece)
        expect("<" not in text and "&nbsp" not in text and "color:red" not in text,
               "markup shown in %r" % text)
    return check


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


def read_ppm(path):
    """(width, height, RGB bytes) of a binary PPM file with 8-bit samples."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        m = re.compile(rb"\s*(?:#[^\n]*\n\s*)*(\S+)").match(data, at)
        expect(m is not None, "%s: no PPM header" % path)
        fields.append(m.group(1))
        at = m.end()
    expect(fields[0] == b"P6" and fields[3] == b"255", "%s: not an 8-bit PPM" % path)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:at + 1 + width * height * 3]
    expect(len(pixels) == width * height * 3, "%s: cut short" % path)
    return width, height, pixels


def write_png(path, width, height, pixels):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    stride = width * 3
    rows = b"".join(b"\x00" + pixels[y * stride:(y + 1) * stride] for y in range(height))
    with open(path + ".part", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
    os.replace(path + ".part", path)


def unpainted(width, height, pixels, expected):
    """What tells that the picture is not the painted window; "" when nothing does."""
    if (width, height) not in expected:
        return "%dx%d pixels, the window is %s" % (
            width, height, " or ".join("%dx%d" % size for size in expected))
    colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3 * 7)}
    if len(colours) < 4:
        return "%d colours only" % len(colours)
    # An area nothing painted stays black; text and button frames make no black run this
    # long, and only the default button's frame makes a few.
    long_run = max(120, width // 3)
    stride = width * 3
    black_rows = []
    for y in range(4, height - 4):
        row = pixels[y * stride + 12:(y + 1) * stride - 12]
        mask = bytes(r | g | b for r, g, b in zip(row[0::3], row[1::3], row[2::3]))
        if any(len(run) >= long_run for run in re.findall(b"\x00+", mask)):
            black_rows.append(y)
    if len(black_rows) > 4:
        return "%d rows with black runs of %d pixels or more (rows %d to %d)" % (
            len(black_rows), long_run, black_rows[0], black_rows[-1])
    return ""


def take_picture(x_window, expected, picture):
    """Takes the X window until the picture is painted; saves it as PNG (also when it never
    is, for a person to look at) and says after how many tries, or fails with what the last
    try showed."""
    shot = picture + ".ppm"
    deadline = time.time() + PAINT_TIMEOUT_S
    tries, seen, first = 0, "", None
    try:
        while True:
            tries += 1
            taken = subprocess.run(["import", "-window", x_window, "-depth", "8", "ppm:" + shot],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
            if taken.returncode != 0:
                seen = "import failed: %s" % taken.stdout.decode(errors="replace").strip()
            else:
                width, height, pixels = read_ppm(shot)
                seen = unpainted(width, height, pixels, expected)
                write_png(picture, width, height, pixels)
                if not seen:
                    return "painted at picture %d%s" % (
                        tries, "; the first showed " + first if first else "")
            first = first or seen
            expect(time.time() < deadline, "X window %s not painted after %d s (%d pictures): %s"
                   % (x_window, PAINT_TIMEOUT_S, tries, seen))
            time.sleep(POLL_S)
    finally:
        if os.path.exists(shot):
            os.remove(shot)


def photograph(work, name, switches, steps, kind, picture, check=None):
    if isinstance(run_module.RUNNER, runners.VmRunner):
        return photograph_in_machine(work, name, switches, steps, kind, picture, check)
    return photograph_here(work, name, switches, steps, kind, picture, check)


def photograph_in_machine(work, name, switches, steps, kind, picture, check):
    """The window of the last step, cut out of the machine's screen as it was when the
    driver had reported the window ready and ended."""
    screen = picture + ".screen.png"
    for old in (picture, screen):
        if os.path.exists(old):
            os.remove(old)
    code, output = run_module.RUNNER.photograph(
        run_module.driver_job(".", name, switches, steps), work, screen, LOCALE)
    print("  %s: %s\n%s" % (kind, picture, run_module.indent(output)))
    wanted = len([s for s in steps if s.startswith(kind + ":")])
    expect(code == 0 and len(report(output, kind)) >= wanted, "no %s window" % kind)
    expect(os.path.isfile(screen), "the machine took no picture of its screen")
    shown = report(output, kind)[-1]
    try:
        width, height, pixels = read_png(screen)
    finally:
        os.remove(screen)
    # Wine's X window holds the whole window, or only its client area where Wine leaves the
    # frame to a window manager (the machine runs none): the first of the two that is painted.
    seen = []
    for place, size in (("at", "window"), ("clientat", "client")):
        left, top = (int(n) for n in shown[place].split(","))
        wide, high = (int(n) for n in shown[size].split("x"))
        expect(left >= 0 and top >= 0 and left + wide <= width and top + high <= height,
               "the %s (%s at %s) is not inside the %dx%d screen"
               % (size, shown[size], shown[place], width, height))
        cut = b"".join(pixels[((top + y) * width + left) * 3:((top + y) * width + left + wide) * 3]
                       for y in range(high))
        write_png(picture, wide, high, cut)
        why = unpainted(wide, high, cut, [(wide, high)])
        if not why:
            print("  painted: the %s, %dx%d at %d,%d" % (size, wide, high, left, top))
            break
        seen.append("the %s: %s" % (size, why))
    else:
        raise Failure("%s is not the painted window: %s" % (picture, "; ".join(seen)))
    if check:
        check(shown)


def read_png(path):
    """(width, height, RGB bytes) of an 8-bit RGB PNG without row filters, as the machine
    writes its screenshots."""
    with open(path, "rb") as f:
        data = f.read()
    expect(data[:8] == b"\x89PNG\r\n\x1a\n", "%s is no PNG" % path)
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
            expect(body[8:10] == b"\x08\x02" and body[12] == 0,
                   "%s is no plain 8-bit RGB picture" % path)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    rows = zlib.decompress(idat)
    stride = 1 + 3 * width
    expect(width and len(rows) == stride * height, "%s: %d bytes of pixels for %dx%d"
           % (path, len(rows), width, height))
    expect(all(rows[r] == 0 for r in range(0, len(rows), stride)), "%s uses row filters" % path)
    return width, height, b"".join(rows[r + 1:r + stride] for r in range(0, len(rows), stride))


def photograph_here(work, name, switches, steps, kind, picture, check=None):
    """Runs the installer until the report of the last step's window, photographs it."""
    log = os.path.join(work, "driver.log")
    release = os.path.join(work, "release.flag")
    if os.path.exists(release):
        os.remove(release)
    command = [run_module.ARGS.wine_run, os.path.abspath(run_module.ARGS.driver),
               "--timeout-ms", str(WINDOW_TIMEOUT_S * 1000), "--hold-until", "release.flag"
               ] + steps + ["--", name] + switches
    env = dict(os.environ, ZEM_WINE_TIMEOUT=str(WINDOW_TIMEOUT_S + PAINT_TIMEOUT_S + 120),
               ZEM_WINE_LOCALE=LOCALE)
    with open(log, "wb") as out:
        process = subprocess.Popen(command, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.STDOUT)

    def output():
        with open(log, "rb") as f:
            return f.read().decode("utf-8", "replace")
    try:
        wanted = len([s for s in steps if s.startswith(kind + ":")])
        deadline = time.time() + WINDOW_TIMEOUT_S + 30
        while len(report(output(), kind)) < wanted:
            expect(process.poll() is None and time.time() < deadline,
                   "no %s window (driver %s):\n%s" % (
                       kind, "exit %d" % process.returncode if process.poll() is not None
                       else "still running", output()))
            time.sleep(POLL_S)
        shown = report(output(), kind)[-1]
        # The X window holds the whole window, or only its client area where Wine leaves
        # the frame to a window manager.
        expected = [tuple(int(n) for n in shown[field].split("x"))
                    for field in ("window", "client")]
        x_window = shown.get("xwindow", "0x0")
        if int(x_window, 16) == 0:
            # Not told by Wine: the largest window with the caption, whoever shows it.
            x_window = window_id(shown["caption"])
            expect(x_window, "no X window with the caption %r" % shown["caption"])
        taken = take_picture(x_window, expected, picture)
        print("  %s: %s (X window %s, %s)\n%s" % (
            kind, picture, x_window, taken, run_module.indent(output())))
        if check:
            check(shown)
    finally:
        open(release, "wb").close()
        try:
            process.wait(timeout=WINDOW_TIMEOUT_S + 60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    expect(process.returncode == 0, "driver exit %d after the picture:\n%s"
           % (process.returncode, output()))


def build(work, script, files=None, packing=()):
    src = fresh(work, "src")
    write_tree(src, files or run_module.TREE)
    arguments = ["-o", "setup.exe", "--module", run_module.ARGS.module] + list(packing)
    if script is not None:
        with open(os.path.join(work, "script.txt"), "wb") as f:
            f.write(script.encode("utf-8"))
        arguments += ["--script", "script.txt"]
    run_module.zem_sfx(work, arguments + ["src/app"])


def set_screen_dpi(dpi):
    """Every run from here on in a Wine prefix of its own whose screen has dpi dots per inch
    (the LogPixels of the registry), so that the other tests keep 96."""
    tag = "dpi%d-%s" % (dpi, LOCALE.replace(".", "_").replace("-", "_"))
    prefix = os.path.join(os.path.dirname(os.path.abspath(run_module.ARGS.wine_run)), "..",
                          "build", "wine", tag)
    os.environ["ZEM_WINEPREFIX"] = os.path.normpath(prefix)
    for key in ("HKCU\\Control Panel\\Desktop",
                "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"):
        code, output = run_module.RUNNER.run(
            ["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
            ".", LOCALE, 300)
        expect(code == 0, "reg add LogPixels=%d failed with %d: %s" % (dpi, code, output))


def main():
    args = run_module.parse_path_arguments(
        "--module", "--driver", "--zem", "--strings", "--artifacts", optional=("--dpi",))
    os.environ.setdefault("DISPLAY", ":99")  # where wine-run shows the windows
    in_machine = isinstance(run_module.RUNNER, runners.VmRunner)
    if args.dpi:
        expect(not in_machine, "--dpi is for wine64 here")
        set_screen_dpi(int(args.dpi))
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
        # The panel text, HTML and plain, is judged at the usual 96 dots per inch only.
        if not args.dpi:
            # The panel text, HTML and plain. Wine here has no HTML engine: the browser's document
            # never comes, so these show the plain form after the panel's wait, which must end.
            # Without the browser's DLL the control cannot even be created: the same plain form,
            # without the wait (Wine only: the machine's Wine keeps its DLLs).
            panels = list(PANEL_TEXTS)
            if not in_machine:
                panels.append(("no-browser",) + PANEL_TEXTS[0][1:])
            for kind, script, wanted in panels:
                build(work, script)
                began = time.time()
                overrides = os.environ.get("WINEDLLOVERRIDES")
                if kind == "no-browser":
                    os.environ["WINEDLLOVERRIDES"] = "ieframe=d"
                try:
                    shoot("panel-" + kind, ["-Dout"], ["start:0"], "start",
                          shots.format("panel-" + kind), check=panel_check(wanted))
                finally:
                    if overrides is None:
                        os.environ.pop("WINEDLLOVERRIDES", None)
                    else:
                        os.environ["WINEDLLOVERRIDES"] = overrides
                print("  the start dialog came after %.1f s" % (time.time() - began))
        # At 192 DPI the licence dialog (some 1450 pixels wide) is wider than the test
        # display's 1280: its picture would be cut by the screen, not by the dialog.
        if not args.dpi:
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
    taken = 3 if args.dpi else 4 + len(PANEL_TEXTS) + (0 if in_machine else 1)
    print("%d passed, %d failed" % (taken - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
