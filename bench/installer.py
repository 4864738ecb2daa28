"""The installer as a whole: an NSIS installer (lzma, solid, amd64 stub) and a zem installer
(`zem sfx` with the 64-bit module) of the same payload, the corpus folder: installer size and
the time of a silent install under Wine. Needs a display (bench/run starts one)."""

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


def _silent_install(program: Path, args, folder: str):
    """Runs the installer under Wine into C:\\zembench\\<folder>; returns (run, bytes installed)."""
    target = WINE_C / "zembench" / folder
    shutil.rmtree(target, ignore_errors=True)
    env = dict(os.environ, ZEM_WINE_LOCALE=WINE_LOCALE, ZEM_WINE_TIMEOUT="900")
    r = run([WINE_RUN, program, *args], env=env, check=False)
    return r, tree_size(target) if target.exists() else 0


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
        r, installed = _silent_install(exe, ["/S", "/D=C:\\zembench\\nsis"], "nsis")
        rows.append(["NSIS 3 lzma solid (amd64)", mb(exe.stat().st_size),
                     f"{exe.stat().st_size / payload_size:.3f}", f"{build.seconds:.1f} s",
                     f"{r.seconds:.1f} s" if r.status == 0 else f"exit {r.status}",
                     "yes" if installed == payload_size else f"no ({mb(installed)})"])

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
        r, installed = _silent_install(exe, ["-S", "-DC:\\zembench\\zem"], "zem")
        label = "zem sfx " + (" ".join(options) if options else "(default method)") + " (win64)"
        rows.append([label, mb(exe.stat().st_size), f"{exe.stat().st_size / payload_size:.3f}",
                     f"{build.seconds:.1f} s",
                     f"{r.seconds:.1f} s" if r.status == 0 else f"exit {r.status}",
                     "yes" if installed == payload_size else f"no ({mb(installed)})"])
    if rows:
        table(rows, ["installer", "size", "of payload", "build", "silent install",
                     "all files installed"])
