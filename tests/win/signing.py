#!/usr/bin/env python3
"""Signed installers: `zem sfx --sign` and `--sign-pkcs12` give installers that osslsigncode
verifies and that still install; a signed module is refused as input; the module never takes
blocks from the certificate table behind its archive.

    signing.py RUNNER --module M --driver D --zem ZEM [--only NAME[,NAME...]]

RUNNER as for run_module.py. ZEM is a zem of this machine (it starts osslsigncode).
"""
import os
import subprocess
import sys

import run_module as rm
from run_module import Failure, expect, fresh, tree_of, write_tree

TREE = {"app/readme.txt": b"Read me\r\n", "app/bin/tool.dat": bytes(range(256)) * 40}


def verify(work, installer):
    """osslsigncode's verdict on the installer's signature, trusting the test's certificate."""
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", "cert.pem", "-in", installer],
                            cwd=work, capture_output=True, text=True)
    expect(result.returncode == 0,
           "osslsigncode rejects %s:\n%s%s" % (installer, result.stdout, result.stderr))


def sfx(work, arguments):
    """zem sfx of src/app with the module; (exit code, output)."""
    return rm.run_zem(["sfx", "--module", rm.ARGS.module] + arguments + ["src/app"], work)


def prepare(work):
    write_tree(fresh(work, "src"), TREE)
    rm.make_signing_pair(work)


def signed_installers(work):
    """Both ways of giving the key sign; the wrong PKCS#12 password signs nothing and leaves
    no file behind; the signed installers list and install as unsigned ones do."""
    prepare(work)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", "key.pem", "-in", "cert.pem",
                    "-out", "both.p12", "-passout", "pass:pa55 word"], cwd=work, check=True)
    with open(os.path.join(work, "password.txt"), "w") as f:
        f.write("pa55 word\n")
    with open(os.path.join(work, "wrong.txt"), "w") as f:
        f.write("guess\n")
    ways = {
        "pem.exe": ["--sign", "cert.pem", "key.pem"],
        "p12.exe": ["--sign-pkcs12", "both.p12", "--sign-password-file", "password.txt", "-m5"],
    }
    for name, arguments in ways.items():
        code, output = sfx(work, ["-o", name] + arguments)
        expect(code == 0, "zem sfx %s failed with %d:\n%s" % (" ".join(arguments), code, output))
        verify(work, name)
        with open(os.path.join(work, name), "rb") as f:
            data = f.read()
        offset, size = rm.certificate_table(data)
        expect(offset + size == len(data) and len(data) - size - offset == 0,
               "%s: the certificate table is not the file's end" % name)
        code, listing = rm.run_zem(["l", name], work)
        expect(code == 0 and "tool.dat" in listing, "zem l %s: %d\n%s" % (name, code, listing))
    code, output = sfx(work, ["-o", "wrong.exe", "--sign-pkcs12", "both.p12",
                              "--sign-password-file", "wrong.txt"])
    expect(code != 0, "signed with a wrong password:\n%s" % output)
    left = sorted(n for n in os.listdir(work) if n.startswith("wrong.exe"))
    expect(not left, "a refused signing left %s" % left)
    jobs = []
    for name in ways:
        folder = name[:-4]
        os.makedirs(os.path.join(work, folder, "out"))
        os.rename(os.path.join(work, name), os.path.join(work, folder, name))
        jobs.append(rm.driver_job(folder, name, ["-S", "-Dout"]))
    for (folder, _), (code, _) in zip(jobs, rm.drive_all(work, jobs)):
        expect(code == 0, "%s: exit code %d" % (folder, code))
        files, _ = tree_of(os.path.join(work, folder, "out"))
        expect(files == TREE, "%s installed %s" % (folder, sorted(files)))


def signed_module_refused(work):
    """A module that carries a signature would lose it under an appended archive."""
    prepare(work)
    subprocess.run(["osslsigncode", "sign", "-certs", "cert.pem", "-key", "key.pem",
                    "-in", rm.ARGS.module, "-out", "signed-module.exe"], cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    code, output = rm.run_zem(["sfx", "-o", "setup.exe", "--module", "signed-module.exe",
                               "src/app"], work)
    expect(code != 0 and "signed" in output, "a signed module was taken:\n%s" % output)
    expect(not os.path.exists(os.path.join(work, "setup.exe")), "an installer was left")
    # Switches that sign nothing, or sign twice over, are refused before anything is written.
    for wrong in (["--timestamp", "http://tsa.invalid"], ["--sign-password-file", "x.txt"],
                  ["--sign", "cert.pem", "key.pem", "--sign-pkcs12", "both.p12"], ["--sign"]):
        code, output = sfx(work, ["-o", "setup.exe"] + wrong)
        expect(code == 2 and not os.path.exists(os.path.join(work, "setup.exe")),
               "zem sfx %s: exit %d\n%s" % (" ".join(wrong), code, output))


def end_block_at(data):
    """Offset of the archive's closing block: its last 7 bytes, of type 0x7B."""
    expect(data[-5] == 0x7B, "the archive does not end with its closing block")
    return len(data) - 7


def certificate_table_not_read(work):
    """An installer whose archive lost its closing block, with the blocks of another archive
    (one more file) as its certificate table: the module must stop where the table starts
    and never install what the table holds."""
    prepare(work)
    code, output = sfx(work, ["-o", "plain.exe"])
    expect(code == 0, "zem sfx failed:\n%s" % output)
    write_tree(fresh(work, "other"), {"app/planted.txt": b"from the certificate table\r\n"})
    code, output = rm.run_zem(["a", "-m0", "other.zem", "app"], os.path.join(work, "other"))
    expect(code == 0, "zem a failed:\n%s" % output)
    with open(os.path.join(work, "plain.exe"), "rb") as f:
        installer = f.read()
    with open(os.path.join(work, "other", "other.zem"), "rb") as f:
        other = f.read()
    main_size = int.from_bytes(other[12:14], "little")
    blocks = other[7 + main_size:]
    expect(blocks[2] in (0x74, 0x7A), "no file or service block after the main header")
    body = bytearray(installer[:end_block_at(installer)])
    offset, size = rm.certificate_table(body)
    expect(offset == 0, "the plain installer is signed")
    pe = int.from_bytes(body[0x3C:0x40], "little")
    magic = int.from_bytes(body[pe + 24:pe + 26], "little")
    entry = pe + 24 + (96 if magic == 0x10B else 112) + 4 * 8
    body[entry:entry + 8] = len(body).to_bytes(4, "little") + len(blocks).to_bytes(4, "little")
    os.makedirs(os.path.join(work, "run", "out"))
    with open(os.path.join(work, "run", "setup.exe"), "wb") as f:
        f.write(body + blocks)
    code, _ = rm.drive(os.path.join(work, "run"), "setup.exe", ["-S", "-Dout"])
    files, _ = tree_of(os.path.join(work, "run", "out"))
    expect("app/planted.txt" not in files, "a file was taken from the certificate table")
    expect(files == TREE, "installed %s" % sorted(files))
    expect(code == 0, "exit code %d" % code)


def main():
    rm.parse_path_arguments("--module", "--driver", "--zem", optional=("--only",))
    rm.ARGS.locale = None
    checks = [("signed-installers", signed_installers),
              ("signed-module-refused", signed_module_refused),
              ("certificate-table-not-read", certificate_table_not_read)]
    return rm.run_checks("signing", "zemsfx-signing-", checks, rm.ARGS.only)


if __name__ == "__main__":
    sys.exit(main())
