"""Checks of the bench's written report: the picture is well-formed SVG with every mark inside
it whatever the figures (labels with markup characters, one point, no figures at all), and the
Markdown tables keep their columns when a cell holds a bar."""

import math
import sys
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import report  # noqa: E402

SVG_NS = "{http://www.w3.org/2000/svg}"
NOTE = "2026-01-01 00:00 UTC, commit abc1234; 2 cores"

CODECS = [
    {"label": "gzip -9", "ratio": 0.31, "speed": 310.0, "zem": False},
    {"label": "xz -9e", "ratio": 0.19, "speed": 95.0, "zem": False},
    {"label": "zem <ppm> & -m5 -s", "ratio": 0.17, "speed": 14.0, "zem": True},
    {"label": "zem -m1", "ratio": 0.30, "speed": 420.0, "zem": True},
]
INSTALLERS = [
    {"label": "NSIS", "detail": "x86 / amd64 stub", "zem": False, "size": 9_100_000,
     "seconds": 4.2},
    {"label": "zem sfx", "detail": "i686 / x86_64 module", "zem": True, "size": 8_700_000,
     "seconds": None},
]


def marks(svg_text):
    """The parsed picture and the x/y of every positioned mark in it."""
    root = ET.fromstring(svg_text)
    width, height = float(root.get("width")), float(root.get("height"))
    points = []
    for element in root.iter():
        tag = element.tag.replace(SVG_NS, "")
        for x_name, y_name in (("x", "y"), ("cx", "cy"), ("x1", "y1"), ("x2", "y2")):
            if element.get(x_name) is not None and tag != "svg":
                points.append((tag, float(element.get(x_name)), float(element.get(y_name))))
    return root, width, height, points


class PictureTest(unittest.TestCase):
    def test_every_mark_is_finite_and_inside(self):
        cases = {
            "full": (CODECS, INSTALLERS),
            "one point": (CODECS[:1], INSTALLERS[:1]),
            "equal figures": ([dict(CODECS[0]), dict(CODECS[0], label="same")], INSTALLERS),
            "nothing measured": ([], []),
        }
        for name, (codecs, installers) in cases.items():
            with self.subTest(name):
                root, width, height, points = marks(report.svg(codecs, installers, NOTE))
                self.assertEqual(root.tag, SVG_NS + "svg")
                self.assertTrue(points)
                for tag, x, y in points:
                    self.assertTrue(math.isfinite(x) and math.isfinite(y), (tag, x, y))
                    self.assertTrue(0 <= x <= width and 0 <= y <= height, (tag, x, y))

    def test_labels_come_back_as_written(self):
        root = ET.fromstring(report.svg(CODECS, INSTALLERS, NOTE))
        texts = {"".join(t.itertext()) for t in root.iter(SVG_NS + "text")}
        for point in CODECS:
            self.assertIn(point["label"], texts)
        self.assertIn(NOTE, texts)
        self.assertEqual(len(list(root.iter(SVG_NS + "circle"))), len(CODECS))

    def test_faster_points_sit_further_right(self):
        root = ET.fromstring(report.svg(CODECS, [], NOTE))
        x = [float(c.get("cx")) for c in root.iter(SVG_NS + "circle")]
        # Drawn slowest first.
        self.assertEqual(x, sorted(x))
        self.assertLess(x[0], x[-1])


class MarkdownTest(unittest.TestCase):
    def test_tables_keep_their_columns(self):
        blocks = [("heading", "installers"),
                  ("table", ["installer", "size"], [["a | b", "1.00 MB"], ["c", "2.00 MB"]]),
                  ("text", "targets:"), ("text", "  size <= 1 x NSIS: 0.95 x   met")]
        text = report.markdown(blocks, NOTE, "bench.svg")
        rows = [line for line in text.splitlines() if line.startswith("|")]
        self.assertEqual(len(rows), 4)
        for row in rows:
            self.assertEqual(row.replace("\\|", "").count("|"), 3, row)
        self.assertIn("![", text)
        self.assertIn("## installers", text)
        self.assertIn("  - size <= 1 x NSIS: 0.95 x   met", text)


if __name__ == "__main__":
    unittest.main()
