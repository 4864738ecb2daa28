"""Runs the bench parts named on the command line (all of them by default) and writes what they
showed as Markdown and a picture: build/bench/results.md and .svg, or --report PREFIX.md and
PREFIX.svg."""

import sys
from pathlib import Path

import common
import compression
import corpus
import extract
import filters
import installer
import keys
import ppm
import report

PARTS = {
    "corpus": corpus.build,
    "lz": compression.lz,
    "test": compression.test,
    "ppm": ppm.ppm,
    "filters": filters.filters,
    "installer": installer.installer,
    "extract": extract.extract,
    "keys": keys.keys,
}


def main(args):
    prefix = common.BUILD / "results"
    if args[:1] == ["--report"]:
        if len(args) < 2:
            sys.exit("bench: --report needs a path without extension (PREFIX.md, PREFIX.svg)")
        prefix = Path(args[1]).absolute()
        args = args[2:]
    unknown = [n for n in args if n not in PARTS]
    if unknown:
        sys.exit(f"bench: unknown part {' '.join(unknown)} (parts: {' '.join(PARTS)})")
    sys.stdout = report.Capture(sys.stdout, common.blocks)
    try:
        for name in args or PARTS:
            PARTS[name]()
    finally:
        sys.stdout.flush()
        sys.stdout = sys.__stdout__
        report.write(common.blocks, common.codec_points, common.installer_bars,
                     prefix.with_suffix(".md"), prefix.with_suffix(".svg"))


if __name__ == "__main__":
    main(sys.argv[1:])
