#!/usr/bin/env python3
"""Runs the installer module under Wine with an archive appended and checks its exit code.

    run_module.py --wine-run scripts/wine-run --module zemsfx.exe [--append FILE] \
                  [--locale LOCALE] --expect CODE

The module is copied into a fresh temporary folder, FILE's bytes (if any) are appended, and
the copy is started there. The test passes when the process ends with exit code CODE.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--append")
    parser.add_argument("--locale")
    parser.add_argument("--expect", type=int, required=True)
    parser.add_argument("--timeout", type=int, default=120)
    args = parser.parse_args()

    if args.append and not os.path.isfile(args.append):
        sys.exit("run_module: no such archive: %s (is ZEM_CONFORMANCE_DIR right?)" % args.append)
    env = dict(os.environ)
    env["ZEM_WINE_TIMEOUT"] = str(args.timeout)
    if args.locale:
        env["ZEM_WINE_LOCALE"] = args.locale

    work = tempfile.mkdtemp(prefix="zemsfx-run-")
    try:
        installer = os.path.join(work, "setup.exe")
        shutil.copyfile(args.module, installer)
        appended = 0
        if args.append:
            with open(args.append, "rb") as src, open(installer, "ab") as dst:
                appended = dst.write(src.read())
        print("running %s (module %d bytes + %d appended)"
              % (installer, os.path.getsize(args.module), appended))
        result = subprocess.run([args.wine_run, installer], cwd=work, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                errors="replace")
        sys.stdout.write(result.stdout)
        sys.stdout.write(result.stderr)
        print("exit code %d, expected %d" % (result.returncode, args.expect))
        return 0 if result.returncode == args.expect else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
