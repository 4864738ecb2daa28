"""The installer as a whole: an NSIS installer (lzma, solid, amd64 stub) and a zem installer
(`zem sfx` with the 64-bit module) of the same payload, the corpus folder: installer size and
the time of a silent install under Wine. Needs a display (bench/run starts one)."""

import filecmp
import os
import shutil
import subprocess
from pathlib import Path

from common import (BUILD, OUT, ROOT, fresh_dir, have, heading, mb, run, table, tree_size, zem,
                    zem_accepts, zem_has_command)
import corpus

INSTALLER = OUT / "installer"
WINE_RUN = ROOT / "scripts" / "wine-run"
WINE_LOCALE = "en_US.UTF-8"
WINE_C = ROOT / "build" / "wine" / "en_US_UTF_8" / "drive_c"  # the prefix wine-run uses
NSIS_STUB = Path("/usr/share/nsis/Stubs/lzma_solid-amd64-unicode")
INSTALL_REPEATS = 3

NSIS_SCRIPT = """Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
Name "zem bench payload"
OutFile "{out}"
InstallDir "C:\\zembench\\default"
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath "$INSTDIR"
  File /r "{payload}/*"
SectionEnd
"""

ZEM_SCRIPT = "Path=C:\\zembench\\default\r\nSilent=1\r\nOverwrite=1\r\n"


def _ensure_nsis() -> bool:
    if have("makensis"):
        return True
    if os.geteuid() != 0:
        return False
    print("installing nsis (bench only) ...", flush=True)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "install", "-y", "-qq", "nsis"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not have("makensis"):
        subprocess.run(["apt-get", "update", "-qq"], env=env, stdout=subprocess.DEVNULL)
        subprocess.run(["apt-get", "install", "-y", "-qq", "nsis"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return have("makensis")


def _win64_module() -> Path:
    """Builds the 64-bit installer module in the bench's own build folder."""
    build = BUILD / "win64"
    module = build / "bin" / "zemsfx.exe"
    log = build / "build.log"
    build.mkdir(parents=True, exist_ok=True)
    with open(log, "wb") as out:
        subprocess.run(["cmake", "--preset", "win64", "-B", str(build)], cwd=ROOT, stdout=out,
                       stderr=subprocess.STDOUT, check=True)
        subprocess.run(["cmake", "--build", str(build), "-j", os.environ.get("ZEM_JOBS", "2"),
                        "--target", "zemsfx"], cwd=ROOT, stdout=out, stderr=subprocess.STDOUT,
                       check=True)
    return module


def _installed_as_payload(payload: Path, target: Path) -> str:
    """Whether the install holds every payload file with the same bytes. An archive of the
    payload folder keeps the folder's name, so the files may sit one level down."""
    if (target / payload.name).is_dir():
        target = target / payload.name
    expected = sorted(p.relative_to(payload) for p in payload.rglob("*") if p.is_file())
    found = sorted(p.relative_to(target) for p in target.rglob("*") if p.is_file()) \
        if target.is_dir() else []
    if found != expected:
        return f"no: {len(found)} of {len(expected)} files"
    differ = [p for p in expected if not filecmp.cmp(payload / p, target / p, shallow=False)]
    return "yes" if not differ else f"no: {len(differ)} files differ"


def _silent_install(program: Path, args, folder: str, payload: Path):
    """Runs the installer under Wine into C:\\zembench\\<folder>; returns the run and whether
    the payload arrived whole."""
    target = WINE_C / "zembench" / folder
    env = dict(os.environ, ZEM_WINE_LOCALE=WINE_LOCALE, ZEM_WINE_TIMEOUT="900")
    best = None
    for _ in range(INSTALL_REPEATS):  # best of a few: Wine's start varies a lot
        shutil.rmtree(target, ignore_errors=True)
        r = run([WINE_RUN, program, *args], env=env, check=False)
        if r.status != 0:
            return r, _installed_as_payload(payload, target)
        best = r if best is None or r.seconds < best.seconds else best
    return best, _installed_as_payload(payload, target)


def installer():
    corpus.build(quiet=True)
    payload = corpus.CORPUS
    payload_size = tree_size(payload)
    heading(f"installer of the corpus folder ({mb(payload_size)}), silent install under Wine")
    fresh_dir(INSTALLER)
    env = dict(os.environ, ZEM_WINE_LOCALE=WINE_LOCALE)
    start = run([WINE_RUN, "cmd", "/c", "exit", "0"], env=env, check=False)
    print(f"Wine start-up alone (cmd /c exit 0): {start.seconds:.1f} s")
    rows = []

    if not _ensure_nsis():
        print("NSIS: makensis missing and cannot be installed here; skipped")
    elif not NSIS_STUB.exists():
        print(f"NSIS: this nsis has no amd64 lzma_solid stub ({NSIS_STUB}); skipped")
    else:
        script = INSTALLER / "payload.nsi"
        exe = INSTALLER / "nsis-setup.exe"
        script.write_text(NSIS_SCRIPT.format(out=exe, payload=payload))
        build = run(["makensis", "-V1", script])
        r, installed = _silent_install(exe, ["/S", "/D=C:\\zembench\\nsis"], "nsis", payload)
        rows.append(["NSIS 3 lzma solid (amd64)", mb(exe.stat().st_size),
                     f"{exe.stat().st_size / payload_size:.3f}", f"{build.seconds:.1f} s",
                     f"{r.seconds:.1f} s" if r.status == 0 else f"exit {r.status}",
                     installed])

    if not zem_has_command("sfx"):
        print("zem sfx: not in this zem yet; skipped")
    else:
        module = _win64_module()
        exe = INSTALLER / "zem-setup.exe"
        script = INSTALLER / "script.txt"
        script.write_bytes(ZEM_SCRIPT.encode())
        options = ["-m5", "-s"] if zem_accepts("-m5", "-s") else []
        build = run([zem(), "sfx", *options, "-o", exe, "--script", script, "--module", module,
                     payload], check=False)
        if build.status != 0 and options:
            print("note: zem sfx does not take -m5 -s; built with its default method")
            options = []
            build = run([zem(), "sfx", "-o", exe, "--script", script, "--module", module,
                         payload])
        r, installed = _silent_install(exe, ["-S", "-DC:\\zembench\\zem"], "zem", payload)
        label = "zem sfx " + (" ".join(options) if options else "(default method)") + " (win64)"
        rows.append([label, mb(exe.stat().st_size), f"{exe.stat().st_size / payload_size:.3f}",
                     f"{build.seconds:.1f} s",
                     f"{r.seconds:.1f} s" if r.status == 0 else f"exit {r.status}",
                     installed])
    if rows:
        table(rows, ["installer", "size", "of payload", "build",
                     f"silent install (best of {INSTALL_REPEATS})",
                     "all files installed"])
