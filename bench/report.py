"""The bench run written down for people who were not there: every heading, table and line the
parts printed as a Markdown page, and a picture (SVG, drawn here without plotting libraries) of
archive size against decoding speed per tool and of installer size and install time."""

import datetime
import html
import math
import os
import platform
import subprocess
import sys

from common import ROOT

# Colours of the picture: zem's own points stand out from the peers'.
ZEM = "#c0392b"
PEER = "#2c3e50"
GRID = "#d0d0d0"


class Capture:
    """Stands in for stdout: passes everything on and keeps the lines that the parts print
    themselves (notes, targets), beside the headings and tables that common.py records."""

    def __init__(self, out, blocks):
        self._out = out
        self._blocks = blocks
        self._partial = ""
        self.recording = True

    def write(self, text):
        self._out.write(text)
        if not self.recording:
            return len(text)
        lines = (self._partial + text).split("\n")
        self._partial = lines.pop()
        for line in lines:
            if line.strip():
                self._blocks.append(("text", line.rstrip()))
        return len(text)

    def flush(self):
        self._out.flush()


def machine_note() -> str:
    """Date, commit and machine of the run: a figure means little without them."""
    cpu = platform.processor() or "unknown processor"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip() or "unknown"
    dirty = subprocess.run(["git", "-C", str(ROOT), "status", "--porcelain", "--untracked-files=no"],
                           capture_output=True, text=True).stdout.strip()
    load = " ".join(open("/proc/loadavg").read().split()[:3]) if os.path.exists(
        "/proc/loadavg") else "unknown"
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return (f"{when}, commit {commit}{' (with local changes)' if dirty else ''}; "
            f"{os.cpu_count()} cores ({cpu}), load {load} at the end, shared with other work")


def _relative(part, prefix):
    if isinstance(part, str):
        return part.replace(prefix, "")
    if isinstance(part, list):
        return [_relative(item, prefix) for item in part]
    return part


def _cell(value) -> str:
    return str(value).replace("|", "\\|").strip()


def markdown(blocks, note: str, picture: str = "") -> str:
    """The run as Markdown: headings become sections, tables Markdown tables (figures right
    aligned), printed lines a list (indented lines nested under the line before)."""
    out = ["# zem benchmark", "", f"Measured {note}.", ""]
    if picture:
        out += [f"![size against decoding speed, installers]({picture})", ""]
    in_list = False
    for block in blocks:
        kind = block[0]
        if kind != "text" and in_list:
            out.append("")
            in_list = False
        if kind == "heading":
            out += [f"## {_cell(block[1])}", ""]
        elif kind == "table":
            _, header, rows = block
            out.append("| " + " | ".join(_cell(h) for h in header) + " |")
            out.append("|" + "|".join(":---" if i == 0 else "---:" for i in range(len(header)))
                       + "|")
            for row in rows:
                out.append("| " + " | ".join(_cell(c) for c in row) + " |")
            out.append("")
        else:
            line = block[1]
            nested = line.startswith(" ")
            out.append(("  - " if nested else "- ") + _cell(line).replace("*", "\\*"))
            in_list = True
    return "\n".join(out).rstrip() + "\n"


def _text(x, y, text, size=12, anchor="start", colour="#000", extra=""):
    return (f'<text x="{x:.1f}" y="{y:.1f}" font-size="{size}" text-anchor="{anchor}" '
            f'fill="{colour}"{extra}>{html.escape(str(text))}</text>')


def _nice_ticks(low, high):
    """1-2-5 steps on a log axis between low and high."""
    ticks = []
    exponent = math.floor(math.log10(low))
    while 10 ** exponent <= high * 10:
        for step in (1, 2, 5):
            value = step * 10 ** exponent
            if low <= value <= high:
                ticks.append(value)
        exponent += 1
    return ticks


def _codec_panel(points, left, top, width, height):
    """Scatter: decoding speed (log axis) against size as a share of the input."""
    parts = [_text(left + width / 2, top - 12, "Corpus tar: size against decoding speed (CPU)",
                   14, "middle", extra=' font-weight="bold"')]
    if not points:
        return parts + [_text(left + width / 2, top + height / 2, "no codec figures in this run",
                              12, "middle")]
    speeds = [p["speed"] for p in points]
    ratios = [p["ratio"] for p in points]
    low, high = min(speeds) / 1.5, max(speeds) * 1.5
    r_low = max(0.0, math.floor(min(ratios) * 20 - 1) / 20)
    r_high = math.ceil(max(ratios) * 20 + 1) / 20

    def sx(v):
        return left + (math.log10(v) - math.log10(low)) / (math.log10(high) - math.log10(low)) \
            * width

    def sy(v):
        return top + height - (v - r_low) / (r_high - r_low) * height

    parts.append(f'<rect x="{left}" y="{top}" width="{width}" height="{height}" fill="none" '
                 f'stroke="#000"/>')
    for tick in _nice_ticks(low, high):
        x = sx(tick)
        parts.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{top + height}" '
                     f'stroke="{GRID}"/>')
        parts.append(_text(x, top + height + 16, f"{tick:g}", 11, "middle"))
    steps = round((r_high - r_low) / 0.05)
    every = max(1, steps // 8)
    for i in range(0, steps + 1, every):
        value = r_low + i * 0.05
        y = sy(value)
        parts.append(f'<line x1="{left}" y1="{y:.1f}" x2="{left + width}" y2="{y:.1f}" '
                     f'stroke="{GRID}"/>')
        parts.append(_text(left - 6, y + 4, f"{value:.2f}", 11, "end"))
    parts.append(_text(left + width / 2, top + height + 34, "decoding speed, MB/s of CPU time "
                       "(log scale; right is faster)", 12, "middle"))
    parts.append(_text(left - 44, top + height / 2, "size / input (lower is smaller)", 12,
                       "middle", extra=f' transform="rotate(-90 {left - 44} {top + height / 2})"'))
    for p in sorted(points, key=lambda p: p["speed"]):
        x, y = sx(p["speed"]), sy(p["ratio"])
        colour = ZEM if p["zem"] else PEER
        parts.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="4" fill="{colour}"/>')
        anchor = "end" if x > left + width * 0.75 else "start"
        dx = -7 if anchor == "end" else 7
        parts.append(_text(x + dx, y - 5, p["label"], 10, anchor, colour))
    return parts


def _installer_panel(bars, left, top, width, height):
    """Two groups of bars, size and install time, each tool's next to the other's."""
    parts = [_text(left + width / 2, top - 12, "Installers of the same payload", 14, "middle",
                   extra=' font-weight="bold"')]
    if not bars:
        return parts + [_text(left + width / 2, top + height / 2,
                              "no installer figures in this run", 12, "middle")]
    groups = [("size", "installer size, MB", lambda b: b["size"] / 1e6),
              ("time", "silent install, s of CPU", lambda b: b["seconds"])]
    group_width = width / len(groups)
    bar_width = group_width / (len(bars) + 1.5)
    parts.append(f'<line x1="{left}" y1="{top + height}" x2="{left + width}" '
                 f'y2="{top + height}" stroke="#000"/>')
    for g, (_, title, value) in enumerate(groups):
        values = [value(b) for b in bars if value(b) is not None]
        most = max(values) if values else 1
        x0 = left + g * group_width + bar_width * 0.75
        for i, bar in enumerate(bars):
            v = value(bar)
            x = x0 + i * bar_width
            if v is None:
                parts.append(_text(x + bar_width / 2, top + height - 4, "n/a", 10, "middle"))
                continue
            h = v / most * (height - 30)
            colour = ZEM if bar["zem"] else PEER
            parts.append(f'<rect x="{x + 2:.1f}" y="{top + height - h:.1f}" '
                         f'width="{bar_width - 4:.1f}" height="{h:.1f}" fill="{colour}"/>')
            parts.append(_text(x + bar_width / 2, top + height - h - 4, f"{v:.2f}", 10,
                               "middle"))
            parts.append(_text(x + bar_width / 2, top + height + 14, bar["label"], 10,
                               "middle"))
            if bar.get("detail"):
                parts.append(_text(x + bar_width / 2, top + height + 27, bar["detail"], 9,
                                   "middle", "#555"))
        parts.append(_text(left + g * group_width + group_width / 2, top + height + 46, title,
                           12, "middle"))
    return parts


def svg(codecs, installers, note: str) -> str:
    """The picture: codec scatter on the left, installer bars on the right."""
    width, height = 1000, 460
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             f'viewBox="0 0 {width} {height}" font-family="sans-serif">',
             f'<rect width="{width}" height="{height}" fill="#fff"/>']
    parts += _codec_panel(codecs, 80, 50, 520, 320)
    parts += _installer_panel(installers, 660, 50, 320, 320)
    parts.append(_text(20, height - 14, note, 10, colour="#555"))
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def write(blocks, codecs, installers, markdown_path, svg_path):
    """Writes both files; the Markdown links the picture by its path relative to itself."""
    note = machine_note()
    # Paths below the work tree read the same on every machine without its prefix.
    prefix = f"{ROOT}/"
    blocks = [tuple(_relative(part, prefix) for part in block) for block in blocks]
    markdown_path.parent.mkdir(parents=True, exist_ok=True)
    svg_path.parent.mkdir(parents=True, exist_ok=True)
    svg_path.write_text(svg(codecs, installers, note))
    picture = os.path.relpath(svg_path, markdown_path.parent)
    markdown_path.write_text(markdown(blocks, note, picture))
    sys.stderr.write(f"bench: wrote {markdown_path} and {svg_path}\n")
