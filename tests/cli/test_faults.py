#!/usr/bin/env python3
"""Faults while `zem x` runs, each ending with its message and exit code and no partial file:
the disk filling up (a 1 MiB tmpfs: message 116 and exit 5 without a terminal; on a terminal
Retry after space was freed finishes the file, Cancel ends with 5), a wrong password for the
entries or the headers (115 or 112, exit 3), the archive cut short inside an entry (113 and
103, exit 3), and the second volume of a set removed while zem waits at a question in the
first one (119, exit 3). Mounting needs root: where it is refused the test fails and says so.
Host only: it mounts, and drives zem through a pseudo-terminal."""

import os
import random
import select
import subprocess
import sys
import tempfile
import time

from zem_cli import check, fresh_dir, message_pairs, run_checks, tree_of, write_tree

PASSWORD = "fault secret"
# A Ctrl-D at the start of a line: the question reads the end of input, which gives up.
END_OF_INPUT = b"\x04"


class SmallDisk:
    """A tmpfs of the given size mounted on a fresh folder; unmounted and removed on exit."""

    def __init__(self, size):
        self.size = size
        self.path = tempfile.mkdtemp(prefix="zem_small_disk_")

    def __enter__(self):
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % self.size, "tmpfs",
                                 self.path], capture_output=True)
        if result.returncode != 0:
            os.rmdir(self.path)
            raise AssertionError("cannot mount a small tmpfs (root needed): %r" % result.stderr)
        return self.path

    def __exit__(self, *exc):
        subprocess.run(["umount", self.path], check=True)
        os.rmdir(self.path)


def dialogue(zem, arguments, steps, cwd, deadline=120):
    """Runs zem with stdin and stderr on a pseudo-terminal. steps is a list of (text, action):
    once the terminal has shown text (after the previous step's), action(process) runs and
    returns the bytes typed next. (exit code, terminal text, number of steps taken)."""
    master, slave = os.openpty()
    process = subprocess.Popen([zem.binary] + arguments, cwd=cwd, stdin=slave,
                               stdout=subprocess.DEVNULL, stderr=slave, close_fds=True)
    os.close(slave)
    shown, taken, since = b"", 0, 0
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.2)
        if not ready:
            if process.poll() is not None:
                break
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal closed: zem has ended
            break
        if not chunk:
            break
        shown += chunk
        if taken < len(steps):
            text, action = steps[taken]
            at = shown.find(text, since)
            if at >= 0:
                since = at + len(text)
                taken += 1
                os.write(master, action(process))
    try:
        code = process.wait(timeout=max(1, end - time.monotonic()))
    except subprocess.TimeoutExpired:
        process.kill()
        code = process.wait()
    os.close(master)
    return code, shown, taken


def archive(zem, work, label, files, options):
    src = fresh_dir(work, label + "-src")
    write_tree(src, files)
    path = os.path.join(work, label + ".zem")
    code, _, err = zem.run("a", *options, zem.path(path), *sorted(files), cwd=src)
    if code != 0:
        raise AssertionError("zem a %s: exit %d %r" % (label, code, err))
    return path


def disk_full(zem, work, failures):
    rng = random.Random(17)
    files = {"a-small.txt": b"fits\n" * 20, "b-big.bin": rng.randbytes(2 << 20)}
    text = b"".join(b"line %d of text that packs well\n" % i for i in range(120000))
    cases = [
        ("stored", {"a-small.txt": files["a-small.txt"], "b-big.bin": files["b-big.bin"]},
         ["-m0"]),
        ("packed", {"a-small.txt": files["a-small.txt"], "b-big.bin": text}, ["-m3"]),
    ]
    for label, content, options in cases:
        path = archive(zem, work, "full-" + label, content, options)
        with SmallDisk(1 << 20) as disk:
            dest = os.path.join(disk, "dest")
            code, _, err = zem.run("--message-ids", "x", zem.path(path), zem.path(dest))
            written = [arg for n, arg in message_pairs(err) if n == 116]
            check(code == 5 and len(written) == 1 and written[0].endswith("b-big.bin"),
                  "disk full %s: exit %d, message 116 %r %r" % (label, code, written, err),
                  failures)
            got, _ = tree_of(dest) if os.path.isdir(dest) else ({}, set())
            check(got == {"a-small.txt": content["a-small.txt"]},
                  "disk full %s: left %r" % (label, sorted(got)), failures)


def disk_full_on_terminal(zem, work, failures):
    """The question after a failed write: Retry once space was freed finishes the file;
    Retry on a full disk asks again; Cancel ends with 5 and removes the part written."""
    big = random.Random(5).randbytes(600 << 10)
    path = archive(zem, work, "retry", {"big.bin": big}, ["-m0"])
    for label, answers, want in (("retry after freeing", [b"r"], 0),
                                 ("retry then cancel", [b"r", b"c"], 5)):
        with SmallDisk(1 << 20) as disk:
            filler = os.path.join(disk, "filler")
            with open(filler, "wb") as f:
                f.write(bytes(600 << 10))
            dest = os.path.join(disk, "dest")

            def answer(letter):
                def act(process):
                    if letter == b"r" and want == 0:
                        os.remove(filler)
                    return letter + b"\n"
                return act

            steps = [(b"[r/c] ", answer(a)) for a in answers]
            code, shown, taken = dialogue(zem, ["x", path, dest], steps, work)
            got, _ = tree_of(dest) if os.path.isdir(dest) else ({}, set())
            check(code == want and taken == len(answers),
                  "%s: exit %d, %d questions %r" % (label, code, taken, shown[-300:]), failures)
            check(got == ({"big.bin": big} if want == 0 else {}),
                  "%s: left %r" % (label, sorted(got)), failures)
            if want == 5:
                check(b"disk may be full" in shown, "%s: no write error shown %r"
                      % (label, shown[-300:]), failures)


def wrong_password(zem, work, failures):
    files = {"one.txt": b"first\n" * 500, "two.txt": b"second\n" * 700}
    for label, extra, message in (("entries", [], 112), ("headers", ["--encrypt-headers"], 112)):
        path = archive(zem, work, "pw-" + label, files, ["--password=" + PASSWORD] + extra)
        box = fresh_dir(work, "pw-out")
        dest = os.path.join(box, "dest")
        code, _, err = zem.run("--message-ids", "x", "-p" + PASSWORD + "x", zem.path(path),
                               zem.path(dest))
        numbers = {n for n, _ in message_pairs(err)}
        got, _ = tree_of(box)
        check(code == 3 and message in numbers and not got,
              "wrong password, %s: exit %d, messages %r, left %r %r"
              % (label, code, sorted(numbers), sorted(got), err), failures)


def truncated(zem, work, failures):
    rng = random.Random(3)
    files = {"a.txt": b"whole\n" * 100, "b.bin": rng.randbytes(50000)}
    for label, options in (("stored", ["-m0"]), ("packed", ["-m3"])):
        path = archive(zem, work, "cut-" + label, files, options)
        with open(path, "rb") as f:
            data = f.read()
        cut = os.path.join(work, "cut.zem")
        # Halfway into the larger entry's data, which comes last.
        with open(cut, "wb") as f:
            f.write(data[:len(data) - 25000])
        dest = fresh_dir(work, "cut-out")
        code, _, err = zem.run("--message-ids", "x", zem.path(cut), zem.path(dest))
        pairs = message_pairs(err)
        got, _ = tree_of(dest)
        check(code == 3 and (113, "b.bin") in pairs and 103 in {n for n, _ in pairs},
              "truncated %s: exit %d %r" % (label, code, err), failures)
        check(got == {"a.txt": files["a.txt"]}, "truncated %s: left %r" % (label, sorted(got)),
              failures)


def volume_removed(zem, work, failures):
    """zem waits at the replace question for the set's first entry while the second volume
    is removed; the entry split over the volumes then finds it missing."""
    small = b"before the split\n" * 10
    big = random.Random(9).randbytes(70000)
    src = fresh_dir(work, "vol-src")
    write_tree(src, {"a.txt": small, "b.bin": big})
    box = fresh_dir(work, "vol")
    first = os.path.join(box, "set.zem")
    code, _, err = zem.run("a", "-m0", "-v", "30000", zem.path(first), "a.txt", "b.bin",
                           cwd=src)
    volumes = sorted(os.listdir(box))
    if code != 0 or len(volumes) < 3:
        failures.append("volume set: exit %d, volumes %r %r" % (code, volumes, err))
        return
    first, second = (os.path.join(box, v) for v in volumes[:2])
    dest = fresh_dir(work, "vol-out")
    write_tree(dest, {"a.txt": b"old"})

    def remove_second(process):
        os.remove(second)
        return b"y\n"

    steps = [(b"[y/n/r/c] ", remove_second),
             (os.path.basename(second).encode() + b" ", lambda process: END_OF_INPUT)]
    code, shown, taken = dialogue(zem, ["--message-ids", "x", first, dest], steps, work)
    got, _ = tree_of(dest)
    check(code == 3 and taken == 2 and b"[119," in shown,
          "volume removed: exit %d, %d questions %r" % (code, taken, shown[-400:]), failures)
    check(got == {"a.txt": small}, "volume removed: left %r" % sorted(got), failures)


def checks(zem, work, failures, args):
    if zem.emulator:
        failures.append("the fault cases run on the host only")
        return
    wrong_password(zem, work, failures)
    truncated(zem, work, failures)
    volume_removed(zem, work, failures)
    disk_full(zem, work, failures)
    disk_full_on_terminal(zem, work, failures)


if __name__ == "__main__":
    sys.exit(run_checks("faults", checks))
