#!/usr/bin/env python3
"""The start-up picture of installers built with `zem sfx --splash`:

- shown: the picture is on the screen, painted, centred and topmost, before the start dialog
  exists; its screenshot (splash.png in the artifacts) holds exactly the picture's pixels;
- wider-than-screen: a picture wider than the screen has its middle at the screen's middle;
- then-start: after the display time the module starts as if entered directly (the stub
  restored every register and the flags) and installs;
- hidden-not-delayed: -S, -S1, -S2 and -U runs never show it (the driver fails a run the
  moment the picture appears, and the display time is a minute);
- lookup-fails: a module whose stub cannot find one of its system functions (the name
  misspelled in the stub's section) shows no picture and starts all the same;
- registers (with --probe): register_probe.exe, which enters the stub with known values in
  every general register and the flags and compares what reaches the place of the module's
  runtime, gets them all back exactly, with the picture shown and with it skipped;
- refusals: zem sfx refuses pictures the stub could not show or that would push the archive
  out of reach, and leaves the picture out of installers whose script runs them hidden.

    splash.py RUNNER --module M --driver D --zem ZEM --artifacts DIR [--probe P]

RUNNER as for run_module.py. Under wine64 here the picture is taken of the splash window's X
window while the driver holds it; in the virtual machine the machine's screen is photographed
when the driver ends with the picture shown, and the window's place is cut out.
"""
import os
import shutil
import struct
import sys

import runners

import run_module as rm
import screenshots
from run_module import Failure, expect

WIDTH, HEIGHT = 365, 55
# Long enough for a picture to be taken on a busy machine; the runs that must not show the
# picture use the longest display time, so that a picture shown could not slip by the driver.
SHOWN_MS = "30000"
SHORT_MS = "1500"
LONGEST_MS = "60000"


# Wider than any screen the tests run on: placed with its middle at the screen's middle. Low,
# so that its pixels leave the module well below its limit.
WIDE, WIDE_HEIGHT = 1400, 16


def banner_pixel(x, y, width=WIDTH, height=HEIGHT):
    """A green banner with a light frame and a band of coloured blocks: many colours, no
    black, and no two halves alike (a mirrored or shifted picture shows)."""
    if x < 3 or y < 3 or x >= width - 3 or y >= height - 3:
        return (230, 240, 230)
    if 20 <= y < 35 and 40 <= x < 325:
        block = (x - 40) // 19
        return ((block * 53) % 256, 128 + (block * 29) % 128, (block * 97) % 256)
    return (30, 100 + (x * 100) // width, 40 + y)


def write_bitmap(path, width=WIDTH, height=HEIGHT):
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = b"".join(bytes((b, g, r)) for r, g, b in
                       (banner_pixel(x, y, width, height) for x in range(width)))
        rows.append(row + b"\0" * (stride - len(row)))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def build(work, splash_ms, module=None, name="setup.exe", width=WIDTH, height=HEIGHT):
    rm.write_tree(rm.fresh(work, "src"), rm.TREE)
    write_bitmap(os.path.join(work, "banner.bmp"), width, height)
    rm.zem_sfx(work, ["-o", name, "--module", module or rm.ARGS.module, "--splash", "banner.bmp",
                      "--splash-time", splash_ms, "src/app"])
    return name


def check_installed(work, folder, code):
    expect(code == 0, "exit code %d" % code)
    files, _ = rm.tree_of(os.path.join(work, folder))
    expect(files == rm.TREE, "installed %s, expected %s" % (sorted(files), sorted(rm.TREE)))


def shown(work):
    build(work, SHOWN_MS)
    picture = os.path.join(rm.ARGS.artifacts, "splash.png")
    reports = []
    screenshots.photograph(work, "setup.exe", ["-Dout"], ["splash:0"], "splash", picture,
                           check=reports.append)
    report = reports[0]
    expect(report["startshown"] == "0", "the start dialog was there before the picture")
    expect(report["window"] == "%dx%d" % (WIDTH, HEIGHT), "window %s" % report["window"])
    screen_w, screen_h = (int(n) for n in report["screen"].split("x"))
    centred = "%d,%d" % (screen_w // 2 - WIDTH // 2, screen_h // 2 - HEIGHT // 2)
    expect(report["at"] == centred, "at %s on a %s screen, not %s"
           % (report["at"], report["screen"], centred))
    width, height, pixels = screenshots.read_png(picture)
    expect((width, height) == (WIDTH, HEIGHT), "picture of %dx%d" % (width, height))
    wrong = [(x, y) for y in range(HEIGHT) for x in range(WIDTH)
             if pixels[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3] != bytes(banner_pixel(x, y))]
    expect(not wrong, "%d pixels differ from the picture, the first at %s" % (len(wrong),
                                                                               wrong[:1]))
    print("  the screenshot holds the picture exactly, centred at %s" % report["at"])


def later_runs(work):
    """then-start, hidden-not-delayed and lookup-fails in one batch (one start of the
    machine)."""
    jobs, checks = [], []

    def job(folder, switches, steps, check, forbid=True):
        os.makedirs(os.path.join(work, folder, "out"))
        options = ["--forbid", "splash"] if forbid else []
        jobs.append(rm.driver_job(folder, "setup.exe", switches, options + steps))
        checks.append((folder, check))

    shown_first = os.path.join(work, "then-start")
    os.makedirs(shown_first)
    build(shown_first, SHORT_MS)

    def after_picture(code, output):
        expect(rm.report(output, "splash") and rm.report(output, "splash")[0]["startshown"] == "0",
               "no picture before the start dialog")
        check_installed(work, "then-start/out", code)
    job("then-start", ["-Dout"], ["splash:0", "start:1"], after_picture, forbid=False)

    os.makedirs(os.path.join(work, "wider-than-screen"))
    build(os.path.join(work, "wider-than-screen"), SHORT_MS, width=WIDE, height=WIDE_HEIGHT)

    def wide_centred(code, output):
        expect(code == 255, "exit code %d after Cancel" % code)
        shown = rm.report(output, "splash")
        expect(shown, "no picture")
        screen_w, screen_h = (int(n) for n in shown[0]["screen"].split("x"))
        expect(screen_w < WIDE, "the screen is %d wide: the picture fits" % screen_w)
        centred = "%d,%d" % (screen_w // 2 - WIDE // 2, screen_h // 2 - WIDE_HEIGHT // 2)
        size = "%dx%d" % (WIDE, WIDE_HEIGHT)
        expect(shown[0]["at"] == centred and shown[0]["window"] == size,
               "%s at %s, not %s at %s" % (shown[0]["window"], shown[0]["at"], size, centred))
    job("wider-than-screen", ["-Dout"], ["splash:0", "start:2"], wide_centred, forbid=False)

    for switch in ("-S", "-S1", "-S2", "/s", "-U"):
        folder = "hidden" + switch.replace("/", "slash")
        os.makedirs(os.path.join(work, folder))
        build(os.path.join(work, folder), LONGEST_MS)
        job(folder, [switch, "-Dout"], [],
            lambda code, output, f=folder: check_installed(work, f + "/out", code))

    # The stub looks its functions up by these names; a misspelt one is a lookup that fails.
    with open(rm.ARGS.module, "rb") as f:
        module = f.read()
    misspelt = misspell_in_stub(module, b"UpdateWindow")
    os.makedirs(os.path.join(work, "lookup-fails"))
    broken = os.path.join(work, "lookup-fails", "broken-module.exe")
    with open(broken, "wb") as f:
        f.write(misspelt)
    build(os.path.join(work, "lookup-fails"), LONGEST_MS, module=broken)
    os.remove(broken)
    job("lookup-fails", ["-Dout"], ["start:1"],
        lambda code, output: check_installed(work, "lookup-fails/out", code))

    failures = []
    for (folder, check), (code, output) in zip(checks, rm.drive_all(work, jobs)):
        try:
            expect(code != 253, "the picture was shown:\n" + output)
            check(code, output)
        except Failure as e:
            failures.append("%s: %s" % (folder, e))
    expect(not failures, "; ".join(failures))


def misspell_in_stub(module, name):
    """The module with the first occurrence of name in the .zsplash section changed."""
    pe = struct.unpack_from("<I", module, 0x3C)[0]
    table = pe + 24 + struct.unpack_from("<H", module, pe + 20)[0]
    for i in range(struct.unpack_from("<H", module, pe + 6)[0]):
        header = table + 40 * i
        if module[header:header + 8] == b".zsplash":
            size, start = struct.unpack_from("<II", module, header + 16)
            at = module.find(name + b"\0", start, start + size)
            expect(at >= 0, "%s is not in the stub's section" % name.decode())
            return module[:at] + name[:-1] + b"Q" + module[at + len(name):]
    raise Failure("the module has no .zsplash section")


def write_noise_bitmap(path, width, height, bits=24):
    stride = (width * bits // 8 + 3) & ~3
    pixels = bytes((i * 2654435761 >> 13) & 0xFF for i in range(stride * height))
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
                + struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 0, 0,
                              0, 0) + pixels)


def sections_of(path):
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    table = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    return [data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode()
            for i in range(struct.unpack_from("<H", data, pe + 6)[0])]


def refusals(work):
    rm.write_tree(rm.fresh(work, "src"), rm.TREE)
    write_bitmap(os.path.join(work, "banner.bmp"))
    write_noise_bitmap(os.path.join(work, "eight-bit.bmp"), 40, 10, bits=8)
    # 422 KiB of noise: the code tree cannot pack it, and it alone is more than a module with
    # its picture may be, however small the module gets.
    write_noise_bitmap(os.path.join(work, "noise.bmp"), 400, 360)
    with open(os.path.join(work, "not-a-bitmap.bmp"), "wb") as f:
        f.write(b"GIF89a" + b"\0" * 100)
    with open(rm.ARGS.module, "rb") as f:
        module = f.read()
    with open(os.path.join(work, "no-stub.exe"), "wb") as f:
        f.write(module.replace(b".zsplash", b".zother\0", 1))
    base = ["--module", rm.ARGS.module]
    refused = [
        ("no bitmap", base + ["--splash", "not-a-bitmap.bmp"]),
        ("a bitmap of 8 bits", base + ["--splash", "eight-bit.bmp"]),
        ("a missing picture", base + ["--splash", "missing.bmp"]),
        ("a picture too large for the module", base + ["--splash", "noise.bmp"]),
        ("a display time without picture", base + ["--splash-time", "100"]),
        ("a display time over a minute", base + ["--splash", "banner.bmp", "--splash-time",
                                                 "60001"]),
        ("a module without stub", ["--module", "no-stub.exe", "--splash", "banner.bmp"]),
    ]
    for what, arguments in refused:
        code, output = rm.run_zem(["sfx", "-o", "refused.exe"] + arguments + ["src/app"], work)
        expect(code != 0, "zem sfx accepted %s:\n%s" % (what, output))
        expect(not os.path.exists(os.path.join(work, "refused.exe")),
               "zem sfx left an installer behind after refusing %s" % what)
    rm.zem_sfx(work, ["-o", "shows.exe"] + base + ["--splash", "banner.bmp", "src/app"])
    expect(sections_of(os.path.join(work, "shows.exe"))[-1] == ".zspic",
           "the picture is not the last section: %s" % sections_of(os.path.join(work, "shows.exe")))
    for script in ("Silent=1\r\n", "Title=x\r\n unattended \r\n"):
        with open(os.path.join(work, "script.txt"), "w") as f:
            f.write(script)
        rm.zem_sfx(work, ["-o", "hidden.exe"] + base + ["--splash", "banner.bmp", "--script",
                                                        "script.txt", "src/app"])
        expect(".zspic" not in sections_of(os.path.join(work, "hidden.exe")),
               "a picture in an installer whose script %r runs it hidden" % script)


REGISTERS = {4: "eax ebx ecx edx esi edi ebp esp".split(),
             8: "rax rbx rcx rdx rsi rdi rbp rsp r8 r9 r10 r11 r12 r13 r14 r15".split()}


def registers(work):
    with open(rm.ARGS.probe, "rb") as f:
        probe = f.read()
    pe = struct.unpack_from("<I", probe, 0x3C)[0]
    names = REGISTERS[4 if struct.unpack_from("<H", probe, pe + 24)[0] == 0x10B else 8] + ["flags"]
    with open(os.path.join(work, "skipped.exe"), "wb") as f:
        f.write(probe)
    rm.write_tree(rm.fresh(work, "src"), rm.TREE)
    write_bitmap(os.path.join(work, "banner.bmp"))
    rm.zem_sfx(work, ["-o", "shown.exe", "--module", "skipped.exe", "--splash", "banner.bmp",
                      "--splash-time", "300", "src/app"])
    jobs = [rm.driver_job(".", name, [], ["--timeout-ms", "60000"])
            for name in ("skipped.exe", "shown.exe")]
    failures = []
    for (_, arguments), (code, output) in zip(jobs, rm.drive_all(work, jobs)):
        if code != 0:
            changed = [n for bit, n in enumerate(names) if code & (1 << bit)]
            failures.append("%s: changed %s (exit %d)" % (arguments[-1], ", ".join(changed), code))
    expect(not failures, "; ".join(failures))


def main():
    rm.parse_path_arguments("--module", "--driver", "--zem", "--artifacts", optional=("--probe",))
    os.makedirs(rm.ARGS.artifacts, exist_ok=True)
    os.environ.setdefault("DISPLAY", ":99")
    if not isinstance(rm.RUNNER, runners.VmRunner) and (
            not shutil.which("import") or not shutil.which("xwininfo")):
        print("SKIP: ImageMagick's import or xwininfo is missing (scripts/bootstrap installs them)")
        return screenshots.SKIP
    if rm.ARGS.probe:
        rm.ARGS.probe = os.path.abspath(rm.ARGS.probe)
        return rm.run_checks("splash", "zemsfx-splash-", [("registers", registers)])
    return rm.run_checks("splash", "zemsfx-splash-",
                         [("refusals", refusals), ("shown", shown), ("later-runs", later_runs)])


if __name__ == "__main__":
    sys.exit(main())
