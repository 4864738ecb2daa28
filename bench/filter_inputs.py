"""Inputs of the filters part beyond the corpus: the corpus executables stripped of their debug
sections (as installers ship them), uncompressed 24-bit BMP pictures, PCM WAV sound, and the
same samples and a table of growing records without any header. Built once into
build/bench/filter-inputs/<kind>/, again when the recipe below changes."""

import math
import random
import shutil
import struct
import sys
import wave
from array import array

from common import BUILD, have, run
import corpus

INPUTS = BUILD / "filter-inputs"
STAMP = BUILD / "filter-inputs.done"
NOTES = BUILD / "filter-inputs.notes"  # what could not be made, printed on every run

# PE machine field -> the strip that knows the image.
STRIP = {0x8664: "x86_64-w64-mingw32-strip", 0x14C: "i686-w64-mingw32-strip"}

# (file name, convert arguments before the output): ImageMagick's built-in pictures.
BITMAPS = [
    ("wizard.bmp", ["wizard:"]),
    ("logo.bmp", ["logo:"]),
    ("rose.bmp", ["rose:", "-resize", "400%"]),
    ("netscape.bmp", ["netscape:"]),
    ("granite.bmp", ["-size", "512x512", "tile:granite:"]),
]

# (file name, seconds, frames per second, channels, bytes per sample)
SOUNDS = [
    ("music-16bit-stereo.wav", 20, 44100, 2, 2),
    ("music-8bit-mono.wav", 4, 22050, 1, 1),
    ("music-24bit-stereo.wav", 4, 44100, 2, 3),
]
RECORDS = 100000  # of the .bin table: counter, timestamp, value, flags (12 bytes)
SEED = 20240611

KINDS = ["windows-exe-stripped", "bitmaps", "audio", "raw-samples"]


def _recipe() -> str:
    # The stripped copies follow the corpus; the pictures come only where convert is.
    return repr((2, corpus.SOURCES, BITMAPS, SOUNDS, RECORDS, SEED, have("convert"),
                 [have(tool) for tool in STRIP.values()]))


def _pe_machine(path) -> int:
    with open(path, "rb") as f:
        head = f.read(4096)
    if len(head) < 64 or head[:2] != b"MZ":
        return 0
    pe = int.from_bytes(head[0x3C:0x40], "little")
    if pe + 6 > len(head) or head[pe:pe + 4] != b"PE\0\0":
        return 0
    return int.from_bytes(head[pe + 4:pe + 6], "little")


def _stripped(folder, notes):
    source = corpus.CORPUS / "windows-exe"
    for path in sorted(p for p in source.rglob("*") if p.is_file()):
        out = folder / path.relative_to(source)
        out.parent.mkdir(parents=True, exist_ok=True)
        tool = STRIP.get(_pe_machine(path))
        if tool is None or not have(tool):
            notes.append(f"windows-exe-stripped: {path.name} kept as is (no strip for it)")
        elif run([tool, "--strip-debug", "-o", out, path], check=False).status == 0:
            continue
        else:
            notes.append(f"windows-exe-stripped: {tool} failed on {path.name}, kept as is")
        shutil.copyfile(path, out)


def _is_plain_24bit_bmp(path) -> bool:
    head = path.read_bytes()[:34]
    return (len(head) == 34 and head[:2] == b"BM"
            and int.from_bytes(head[28:30], "little") == 24
            and int.from_bytes(head[30:34], "little") == 0)


def _bitmaps(folder, notes):
    if not have("convert"):
        notes.append("bitmaps: ImageMagick's convert is missing, no pictures")
        return
    for name, args in BITMAPS:
        out = folder / name
        r = run(["convert", *args, "-type", "truecolor", f"BMP3:{out}"], check=False)
        if r.status != 0 or not out.exists() or not _is_plain_24bit_bmp(out):
            notes.append(f"bitmaps: {name} left out (not an uncompressed 24-bit BMP)")
            out.unlink(missing_ok=True)


def _music(seconds, rate, channels, rng):
    """Frames of floats in -1..1: notes on a pentatonic scale with glides, vibrato, a decaying
    envelope and a brightness that drifts, plus a little noise. The right channel hears the
    same notes with other harmonic weights and its own noise: correlated, not equal."""
    scale = [0, 2, 4, 7, 9, 12, 14, 16]
    left_weights = [1.0, 0.5, 0.33, 0.25, 0.2]
    right_weights = [0.9, 0.3, 0.4, 0.1, 0.25]
    frames = []
    phase, pitch, step = 0.0, 220.0, 0
    total = seconds * rate
    while len(frames) < total:
        step = max(0, min(len(scale) - 1, step + rng.choice((-2, -1, 1, 2))))
        target = 220.0 * 2 ** (scale[step] / 12)
        length = int(rate * rng.uniform(0.25, 0.6))
        for i in range(min(length, total - len(frames))):
            t = i / rate
            pitch += (target - pitch) * min(1.0, 40.0 / rate)  # a 25 ms glide
            vibrato = 1 + 0.003 * math.sin(2 * math.pi * 5 * (len(frames) / rate))
            phase += 2 * math.pi * pitch * vibrato / rate
            envelope = min(1.0, t / 0.01) * (0.3 + 0.7 * math.exp(-3 * t))
            bright = 0.6 + 0.4 * math.sin(2 * math.pi * 0.07 * len(frames) / rate)
            partials = [math.sin(k * phase) * bright ** k for k in range(1, 6)]
            left = sum(w * p for w, p in zip(left_weights, partials)) * envelope * 0.45
            if channels == 1:
                frames.append((left + rng.gauss(0, 0.004),))
            else:
                right = sum(w * p for w, p in zip(right_weights, partials)) * envelope * 0.45
                frames.append((left + rng.gauss(0, 0.004), right + rng.gauss(0, 0.004)))
    return frames


def _pcm(frames, width) -> bytes:
    """Little-endian integer samples; 8-bit WAV samples are unsigned."""
    top = (1 << (8 * width - 1)) - 1
    values = [max(-top, min(top, round(x * top))) for frame in frames for x in frame]
    if width == 1:
        return bytes(v + 128 for v in values)
    if width == 2:
        samples = array("h", values)
        if sys.byteorder == "big":
            samples.byteswap()
        return samples.tobytes()
    return b"".join(v.to_bytes(width, "little", signed=True) for v in values)


def _write_wav(path, rate, channels, width, data):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(width)
        out.setframerate(rate)
        out.writeframes(data)


def _table() -> bytes:
    """RECORDS records of 12 bytes: a counter growing by small random steps, a timestamp
    ticking at a nearly even pace, a value drifting slowly, and flags that seldom change."""
    rng = random.Random(SEED + 1)
    out = bytearray(RECORDS * 12)
    counter, stamp, flags = 1000, 1700000000, 0x0011
    for i in range(RECORDS):
        counter += rng.randint(1, 9)
        stamp += rng.choice((1, 1, 1, 2))
        value = round(2000 * math.sin(i / 7000) + 300 * math.sin(i / 900) + rng.gauss(0, 3))
        if rng.random() < 0.01:
            flags ^= 1 << rng.randrange(16)
        struct.pack_into("<IIhH", out, i * 12, counter & 0xFFFFFFFF, stamp, value, flags)
    return bytes(out)


def _sounds(audio, raw):
    rng = random.Random(SEED)
    for name, seconds, rate, channels, width in SOUNDS:
        data = _pcm(_music(seconds, rate, channels, rng), width)
        _write_wav(audio / name, rate, channels, width, data)
        if name == SOUNDS[0][0]:  # the main sound's samples, headerless
            (raw / "music-16bit-stereo.pcm").write_bytes(data)
    (raw / "records.bin").write_bytes(_table())


def build():
    """Makes the inputs when they are missing or their recipe changed. Returns the folders of
    the kinds that have files, and the notes on what was left out."""
    corpus.build(quiet=True)
    recipe = _recipe()
    if not STAMP.exists() or STAMP.read_text() != recipe:
        print("generating the filter inputs ...", flush=True)
        shutil.rmtree(INPUTS, ignore_errors=True)
        for kind in KINDS:
            (INPUTS / kind).mkdir(parents=True)
        notes = []
        _stripped(INPUTS / "windows-exe-stripped", notes)
        _bitmaps(INPUTS / "bitmaps", notes)
        _sounds(INPUTS / "audio", INPUTS / "raw-samples")
        NOTES.write_text("\n".join(notes))
        STAMP.write_text(recipe)
    folders = {kind: INPUTS / kind for kind in KINDS if any((INPUTS / kind).iterdir())}
    return folders, NOTES.read_text().splitlines()
