#!/usr/bin/env python3
"""The documentation builds: the message table of docs/messages.md is the one the string table
gives, the manual page renders without a single groff warning, and installing the build puts
zem and its manual page in place.

    check_docs.py SOURCE_DIR BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile


def main():
    source, build = sys.argv[1:3]
    failures = []
    table = subprocess.run(
        [sys.executable, os.path.join(source, "scripts", "gen_message_docs.py"), "--check",
         os.path.join(source, "src", "resources", "strings.tsv"),
         os.path.join(source, "samples", "messages-en.txt"),
         os.path.join(source, "docs", "messages.md")], capture_output=True, text=True)
    if table.returncode != 0:
        failures.append(table.stderr.strip() or "the message table check failed")
    page = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z",
                           os.path.join(source, "docs", "zem.1")], capture_output=True, text=True)
    if page.returncode != 0 or page.stderr:
        failures.append("groff on docs/zem.1: %s" % (page.stderr.strip() or page.returncode))
    with tempfile.TemporaryDirectory(prefix="zem-install-") as prefix:
        installed = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                                   capture_output=True, text=True)
        if installed.returncode != 0:
            failures.append("cmake --install: %s" % installed.stderr.strip())
        for wanted in (os.path.join("bin", "zem"), os.path.join("share", "man", "man1", "zem.1")):
            if not os.path.isfile(os.path.join(prefix, wanted)):
                failures.append("the install has no %s" % wanted)
    for failure in failures:
        print("FAIL: " + failure)
    print("documentation checks: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
