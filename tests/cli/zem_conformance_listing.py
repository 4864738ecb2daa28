#!/usr/bin/env python3
"""`zem l --json` on the golden archives of groups `stored` and `damaged`: every file header
of the verdicts (names as stored, '\\' between levels) and every folder is listed, the files
have their sizes, damaged file headers are flagged, and the exit code is what reading the
headers meets: 1 for a wrong header checksum or a cut archive, 3 for impossible block sizes
or positions, 0 otherwise (data CRCs are not read by a listing). Group `crypt` is listed
with its passwords (names and comment behind encrypted headers come out), with a wrong one
(exit 3, message 112 once, nothing listed) and with none (plain headers still list;
encrypted ones fail with message 115 and exit 3, there being no terminal to ask on)."""

import argparse
import json
import os
import sys

from zem_cli import Zem, check, message_pairs

GROUPS = ("stored", "damaged")
LISTING_EXIT = {
    "bad-header-check": 1,
    "truncated": 1,
    "bad-block-size": 3,
    "next-not-after": 3,
}
# Messages the header walk itself must report, as [number, argument] pairs.
LISTING_MESSAGES = {
    "bad-header-check": [(104, "badhdr.txt")],
    "bad-block-size": [(104, "???")],
    "next-not-after": [(104, "???")],
}


def check_fixture(zem, folder, fixture, failures):
    name = fixture["file"].split("/")[0]
    code, _, rows, pairs = zem.list_json(os.path.join(folder, fixture["file"]))
    listed = {row["name"]: row for row in rows}
    label = name
    check(code == LISTING_EXIT.get(name, 0), "%s: exit %d" % (label, code), failures)
    for verdict in fixture["verdicts"]:
        check(verdict["name"] in listed, "%s: %r not listed" % (label, verdict["name"]), failures)
    for d in fixture["dirs"]:
        row = listed.get(d.replace("/", "\\"))
        check(row is not None and row["dir"], "%s: folder %r" % (label, d), failures)
    for f in fixture["files"]:
        row = listed.get(f["name"].replace("/", "\\"))
        check(row is not None and row["size"] == f["size"] and not row["dir"],
              "%s: file %r: %r" % (label, f["name"], row), failures)
    bad_headers = sorted(r["name"] for r in rows if not r["headerOk"])
    want_bad = ["badhdr.txt"] if name == "bad-header-check" else []
    check(bad_headers == want_bad, "%s: damaged headers %r" % (label, bad_headers), failures)
    if name in LISTING_MESSAGES:
        check(pairs == LISTING_MESSAGES[name], "%s: messages %r" % (label, pairs), failures)


def listed(zem, archive, *options):
    """(exit code, comment, rows, message pairs) of `zem l --json` with options."""
    code, out, err = zem.run("--message-ids", "l", "--json", *options, zem.path(archive))
    lines = out.decode("utf-8").splitlines()
    head = json.loads(lines[0]) if lines else {"comment": None}
    return code, head["comment"], [json.loads(line) for line in lines[1:]], message_pairs(err)


def check_crypt_fixture(zem, folder, fixture, failures):
    label = fixture["file"].split("/")[0]
    archive = os.path.join(folder, fixture["file"])
    want = sorted((f["name"].replace("/", "\\"), f["size"]) for f in fixture["files"])
    hidden = label == "crypt-headers"
    code, comment, rows, pairs = listed(zem, archive, "-p" + fixture["password"])
    got = sorted((r["name"], r["size"]) for r in rows if not r["dir"])
    check(code == 0 and got == want and comment == fixture["comment"],
          "%s with its password: exit %d, %r, comment %r" % (label, code, got, comment), failures)
    code, comment, rows, pairs = listed(zem, archive, "-p" + fixture["password"] + "x")
    crc = [n for n, _ in pairs if n == 112]
    if hidden:
        check(code == 3 and not rows and comment is None and len(crc) == 1,
              "%s, wrong password: exit %d, rows %r, messages %r" % (label, code, rows, pairs),
              failures)
    else:
        # The data's password is not needed to read plain headers.
        check(code == 0 and len(rows) == len(want) and not crc,
              "%s, wrong password: exit %d, messages %r" % (label, code, pairs), failures)
    code, comment, rows, pairs = listed(zem, archive)
    wrong = [n for n, _ in pairs if n == 115]
    check((code, len(wrong), bool(rows)) == ((3, 1, False) if hidden else (0, 0, True)),
          "%s without a password: exit %d, messages %r" % (label, code, pairs), failures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zem", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--conformance", required=True)
    args = parser.parse_args()
    with open(os.path.join(args.conformance, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    fixtures = [m for m in manifest if m["group"] in GROUPS]
    if not fixtures:
        print("no fixtures of groups %s in %s" % (GROUPS, args.conformance))
        return 1
    zem = Zem(args.zem, args.emulator)
    failures = []
    for fixture in fixtures:
        check_fixture(zem, args.conformance, fixture, failures)
    crypt = [m for m in manifest if m["group"] == "crypt"]
    check(crypt, "no fixtures of group crypt", failures)
    for fixture in crypt:
        check_crypt_fixture(zem, args.conformance, fixture, failures)
    fixtures += crypt
    for failure in failures:
        print("FAIL:", failure)
    print("conformance listing: %d archives, %d failed checks" % (len(fixtures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
