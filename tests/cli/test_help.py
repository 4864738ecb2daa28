#!/usr/bin/env python3
"""zem's help: `zem --help` and `zem help` list every command; `zem help COMMAND` and
`zem COMMAND --help` give that command's own help on stdout with exit code 0; an unknown
command's help is a usage error (exit 2, the overview on stderr)."""

import sys

from zem_cli import check, run_checks

# Each command and words only its own help has.
COMMANDS = {
    "a": b"--encrypt-headers",
    "l": b"--json",
    "x": b"--skip-existing",
    "t": b"zem t [-pPASSWORD]",
    "sfx": b"--sign-pkcs12",
}


def checks(zem, work, failures, args):
    for ask in (["--help"], ["help"]):
        code, out, _ = zem.run(*ask)
        check(code == 0, "zem %s: exit %d" % (" ".join(ask), code), failures)
        for command in COMMANDS:
            check(b"zem %s " % command.encode() in out,
                  "zem %s does not list %s" % (" ".join(ask), command), failures)
    overview = zem.run("--help")[1]
    for command, own in COMMANDS.items():
        for ask in (["help", command], [command, "--help"]):
            code, out, _ = zem.run(*ask)
            label = "zem " + " ".join(ask)
            check(code == 0 and own in out, "%s: exit %d, %r" % (label, code, out[:80]),
                  failures)
            check(out != overview, "%s gives the overview, not the command's help" % label,
                  failures)
    code, out, err = zem.run("help", "frobnicate")
    check(code == 2 and not out and b"usage" in err, "zem help frobnicate: exit %d" % code,
          failures)


if __name__ == "__main__":
    sys.exit(run_checks("help", checks))
