#!/usr/bin/env python3
"""`zem l --json` on the golden archives of groups `stored` and `damaged`: every file header
of the verdicts (names as stored, '\\' between levels) and every folder is listed, the files
have their sizes, damaged file headers are flagged, and the exit code is what reading the
headers meets: 1 for a wrong header checksum or a cut archive, 3 for impossible block sizes
or positions, 0 otherwise (data CRCs are not read by a listing)."""

import argparse
import json
import os
import sys

from zem_cli import Zem, check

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
    for failure in failures:
        print("FAIL:", failure)
    print("conformance listing: %d archives, %d failed checks" % (len(fixtures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
