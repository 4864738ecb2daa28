"""Runs the bench parts named on the command line (all of them by default)."""

import sys

import compression
import corpus
import extract
import filters
import installer
import keys

PARTS = {
    "corpus": corpus.build,
    "lz": compression.lz,
    "test": compression.test,
    "filters": filters.filters,
    "installer": installer.installer,
    "extract": extract.extract,
    "keys": keys.keys,
}


def main(names):
    unknown = [n for n in names if n not in PARTS]
    if unknown:
        sys.exit(f"bench: unknown part {' '.join(unknown)} (parts: {' '.join(PARTS)})")
    for name in names or PARTS:
        PARTS[name]()


if __name__ == "__main__":
    main(sys.argv[1:])
