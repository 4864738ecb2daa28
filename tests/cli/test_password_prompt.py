#!/usr/bin/env python3
"""Where `zem l`, `zem x` and `zem t` get a password that was not given: on a terminal they
ask for it (without echo, once per run), a right answer reads the archive and a wrong one
fails with message 112 and exit 3; without a terminal they fail at once as under a wrong
password (message 115, exit 3) instead of waiting or ending as a user's break. `zem l -p`
with a wrong header password exits 3 as well, and a password given with -p leaves the
process's command line (what the process list shows) once zem has its own copy. The terminal runs need a pseudo-terminal
that zem itself reads, so they run on the host only; the rest runs under the emulator too."""

import os
import select
import subprocess
import sys
import termios
import time

from zem_cli import check, fresh_dir, message_pairs, run_checks, tree_of, write_tree

PASSWORD = "Schl\u00fcssel 7"
FILES = {"one.txt": b"first file\n" * 50, "sub/two.txt": b"second file\n" * 70}


def make_archives(zem, work):
    src = fresh_dir(work, "src")
    write_tree(src, FILES)
    archives = {}
    for label, extra in (("entries", []), ("headers", ["--encrypt-headers"])):
        archive = os.path.join(work, label + ".zem")
        code, _, err = zem.run("a", "--password=" + PASSWORD, *extra, zem.path(archive),
                               "one.txt", "sub", cwd=src)
        if code != 0:
            raise AssertionError("zem a %s: exit %d %r" % (label, code, err))
        archives[label] = archive
    return archives


def on_terminal(zem, arguments, answers, cwd, deadline=60, question=b": ", at_question=None):
    """Runs zem with stdin and stderr on a pseudo-terminal; each time the terminal shows a
    question (text ending in question; ": " asks for a password, without echo) the next
    answer is typed, after at_question(process) has looked at the waiting process. (exit
    code, stdout, terminal text, number of questions)."""
    master, slave = os.openpty()
    out_path = os.path.join(cwd, "..", "stdout.txt")
    with open(out_path, "wb") as out:
        process = subprocess.Popen([zem.binary] + arguments, cwd=cwd, stdin=slave, stdout=out,
                                   stderr=slave, close_fds=True)
    os.close(slave)
    shown, asked, pending = b"", 0, list(answers)
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal closed: zem has ended
                break
            if not chunk:
                break
            shown += chunk
            if shown.endswith(question) and shown.count(question) > asked:
                asked += 1
                if at_question:
                    at_question(process)
                if pending:
                    # zem turns echo off after the question and drops what was typed before
                    # that: the answer goes in once echo is off.
                    while question == b": " and termios.tcgetattr(master)[3] & termios.ECHO:
                        if process.poll() is not None or time.monotonic() > end:
                            break
                        select.select([], [], [], 0.01)
                    os.write(master, pending.pop(0).encode("utf-8") + b"\n")
        elif process.poll() is not None:
            break
    try:
        code = process.wait(timeout=max(1, end - time.monotonic()))
    except subprocess.TimeoutExpired:
        process.kill()
        code = process.wait()
    os.close(master)
    with open(out_path, "rb") as f:
        stdout = f.read()
    os.remove(out_path)
    return code, stdout, shown, asked


def terminal_checks(zem, work, archives, failures):
    box = fresh_dir(work, "tty")
    # Listing hidden headers: asked once, the names come out, the answer is not shown.
    code, out, shown, asked = on_terminal(zem, ["l", archives["headers"]], [PASSWORD], box)
    check(code == 0 and b"one.txt" in out and asked == 1,
          "l on a terminal: exit %d, asked %d, %r %r" % (code, asked, out, shown), failures)
    check(PASSWORD.encode("utf-8") not in shown, "l: the typed password was echoed %r" % shown,
          failures)
    code, out, shown, asked = on_terminal(zem, ["l", archives["headers"]], [PASSWORD + "x"], box)
    check(code == 3 and b"one.txt" not in out and b"wrong password" in shown,
          "l, wrong answer: exit %d %r %r" % (code, out, shown), failures)
    # Two encrypted entries, one question; the files come out whole.
    dest = os.path.join(box, "dest")
    code, _, shown, asked = on_terminal(zem, ["x", archives["entries"], dest], [PASSWORD], box)
    files, _ = tree_of(dest) if os.path.isdir(dest) else ({}, set())
    check(code == 0 and asked == 1 and files == FILES,
          "x on a terminal: exit %d, asked %d, %r %r" % (code, asked, sorted(files), shown),
          failures)
    code, _, shown, asked = on_terminal(zem, ["t", archives["headers"]], [PASSWORD], box)
    check(code == 0 and asked == 1, "t on a terminal: exit %d, asked %d %r" % (code, asked, shown),
          failures)
    code, _, shown, asked = on_terminal(zem, ["t", archives["entries"]], [PASSWORD + "x"], box)
    check(code == 3 and b"wrong password" in shown,
          "t, wrong answer: exit %d %r" % (code, shown), failures)


def secret_leaves_process_list(zem, work, archives, failures):
    """While zem waits at a question, its command line (what the process list shows) holds
    the switch but not the password."""
    box = fresh_dir(work, "ps")
    dest = os.path.join(box, "dest")
    write_tree(dest, {"one.txt": b"already here\n"})
    seen = []

    def read_command_line(process):
        with open("/proc/%d/cmdline" % process.pid, "rb") as f:
            seen.append(f.read())

    code, _, shown, asked = on_terminal(
        zem, ["x", "-p" + PASSWORD, archives["entries"], dest], ["n"], box,
        question=b"[y/n/r/c] ", at_question=read_command_line)
    secret = PASSWORD.encode("utf-8")
    check(asked == 1 and seen and secret not in seen[0] and b"-p\0" in seen[0],
          "x -p: command line while waiting %r (exit %d, %r)" % (seen, code, shown), failures)
    with open(os.path.join(dest, "one.txt"), "rb") as f:
        check(f.read() == b"already here\n", "x -p: the kept file was replaced", failures)


# (label, command, archive, message 115's argument ends with)
NO_TERMINAL = [
    ("l hidden headers", "l", "headers", "headers.zem"),
    ("t hidden headers", "t", "headers", "headers.zem"),
    ("x hidden headers", "x", "headers", "headers.zem"),
    ("t entries", "t", "entries", "one.txt"),
    ("x entries", "x", "entries", "one.txt"),
]


def without_terminal(zem, work, archives, failures):
    for label, command, which, named in NO_TERMINAL:
        box = fresh_dir(work, "box")
        dest = [zem.path(os.path.join(box, "dest"))] if command == "x" else []
        code, out, err = zem.run("--message-ids", command, zem.path(archives[which]), *dest,
                                 cwd=box)
        wrong = [arg for n, arg in message_pairs(err) if n == 115]
        check(code == 3 and len(wrong) == 1 and wrong[0].replace("\\", "/").endswith(named),
              "%s without a terminal: exit %d, message 115 for %r %r" % (label, code, wrong, err),
              failures)
        check(b"one.txt" not in out, "%s: listed without a password %r" % (label, out), failures)
        files, _ = tree_of(box)
        check(not files, "%s: wrote %r" % (label, sorted(files)), failures)
    # A wrong header password given to zem l: message 112 and damaged data (3).
    for password, want in ((PASSWORD + "x", 3), (PASSWORD, 0)):
        code, out, err = zem.run("--message-ids", "l", "-p" + password,
                                 zem.path(archives["headers"]))
        crc = [n for n, _ in message_pairs(err) if n == 112]
        check(code == want and (b"one.txt" in out) == (want == 0) and len(crc) == (want != 0),
              "l -p%s: exit %d, not %d %r %r" % (password, code, want, out, err), failures)


def checks(zem, work, failures, args):
    archives = make_archives(zem, work)
    without_terminal(zem, work, archives, failures)
    if not zem.emulator:
        terminal_checks(zem, work, archives, failures)
        if os.path.isdir("/proc/self"):
            secret_leaves_process_list(zem, work, archives, failures)


if __name__ == "__main__":
    sys.exit(run_checks("password prompt", checks))
