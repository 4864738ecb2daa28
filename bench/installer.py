"""The installer as a whole, NSIS (lzma, solid) against `zem sfx -m5 -s` on the same payload,
the corpus folder. Sizes with the shipped 32-bit module against NSIS's x86 stub; install times
under wine64 with the 64-bit builds of both (64-bit module, amd64 stub), silent, in interleaved
rounds with medians of CPU time (the installer's process and the Wine server's share, which
does the file system work the program asks for). Needs a display (bench/run starts one)."""

import filecmp
import os
import shutil
import statistics
import subprocess
from pathlib import Path

from common import (BUILD, OUT, ROOT, fresh_dir, have, heading, installer_bars, mb, run, table,
                    tree_size, verdict, zem)
import corpus

INSTALLER = OUT / "installer"
WINE_RUN = ROOT / "scripts" / "wine-run"
WINESERVER = Path("/usr/lib/wine/wineserver")
WINE_LOCALE = "en_US.UTF-8"
# The prefix wine-run uses for that locale.
WINE_PREFIX = Path(os.environ.get("ZEM_WINEPREFIX") or ROOT / "build" / "wine" / "en_US_UTF_8")
WINE_C = WINE_PREFIX / "drive_c"
NSIS_STUBS = Path("/usr/share/nsis/Stubs")
ROUNDS = 5
SIZE_TARGET = 1.0  # zem's 32-bit installer at most this times NSIS's x86 one
TIME_TARGET = 0.5  # zem's silent install at most this times NSIS's CPU time

NSIS_SCRIPT = """Unicode true
Target {target}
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


def _module(preset: str, variable: str, *options) -> Path:
    """Builds the installer module of a Windows preset in the bench's own build folder, unless
    the environment variable names a module already built."""
    if os.environ.get(variable):
        return Path(os.environ[variable])
    build = BUILD / preset
    log = build / "build.log"
    build.mkdir(parents=True, exist_ok=True)
    with open(log, "wb") as out:
        steps = [["cmake", "--preset", preset, "-B", str(build), *options],
                 ["cmake", "--build", str(build), "-j", os.environ.get("ZEM_JOBS", "2"),
                  "--target", "zemsfx"]]
        for step in steps:
            if subprocess.run(step, cwd=ROOT, stdout=out, stderr=subprocess.STDOUT).returncode:
                print(log.read_text()[-3000:])
                raise SystemExit(f"bench: building the {preset} module failed")
    return build / "bin" / "zemsfx.exe"


def _nsis(target: str, payload: Path, exe: Path):
    script = INSTALLER / f"{target}.nsi"
    script.write_text(NSIS_SCRIPT.format(target=target, out=exe, payload=payload))
    return run(["makensis", "-V1", script])


def _zem(module: Path, payload: Path, exe: Path):
    script = INSTALLER / "script.txt"
    script.write_bytes(ZEM_SCRIPT.encode())
    return run([zem(), "sfx", "-m5", "-s", "-o", exe, "--script", script, "--module", module,
                payload])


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


class WineServer:
    """Keeps the prefix's Wine server (and the services it starts) up for the whole timing, so
    that every run pays the same start-up, and reads the server's CPU time: file creation,
    handles and waits are done there on the program's behalf."""

    def __init__(self):
        self.env = dict(os.environ, WINEPREFIX=str(WINE_PREFIX), WINEDEBUG="-all")
        self.pid = None

    def __enter__(self):
        subprocess.run([WINESERVER, "-p"], env=self.env, check=False)
        self.pid = self._find()
        return self

    def __exit__(self, *_):
        subprocess.run([WINESERVER, "-k"], env=self.env, check=False)
        subprocess.run([WINESERVER, "-w"], env=self.env, check=False)

    def _find(self):
        """The wineserver process serving this prefix (others may run their own)."""
        wanted = f"WINEPREFIX={WINE_PREFIX}".encode()
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                # wineserver64 on a 64-bit Wine.
                if not (entry / "comm").read_text().startswith("wineserver"):
                    continue
                if wanted in (entry / "environ").read_bytes().split(b"\0"):
                    return int(entry.name)
            except OSError:
                continue
        return None

    def cpu(self) -> float:
        """User and system seconds the server has used so far (0 when it cannot be read)."""
        if self.pid is None:
            self.pid = self._find()
        try:
            fields = Path(f"/proc/{self.pid}/stat").read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            return 0.0
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def _timed_install(server, program: Path, args, folder: str):
    """One silent install into C:\\zembench\\<folder>: (run, CPU of the program, server CPU)."""
    shutil.rmtree(WINE_C / "zembench" / folder, ignore_errors=True)
    env = dict(os.environ, ZEM_WINE_LOCALE=WINE_LOCALE, ZEM_WINE_TIMEOUT="900")
    before = server.cpu()
    r = run([WINE_RUN, program, *args], env=env, check=False)
    return r, server.cpu() - before


def _time_installs(installers, payload: Path):
    """Rounds of every installer in turn (load from other work falls on all alike); returns
    label -> (median wall, median program CPU, median server CPU, complete)."""
    results = {}
    with WineServer() as server:
        tries = {label: [] for label, *_ in installers}
        tries["Wine start-up alone (cmd /c exit 0)"] = []
        commands = installers + [("Wine start-up alone (cmd /c exit 0)", Path("cmd"),
                                  ["/c", "exit", "0"], "none")]
        _timed_install(server, Path("cmd"), ["/c", "exit", "0"], "none")  # services up
        for _ in range(ROUNDS):
            for label, program, args, folder in commands:
                tries[label].append(_timed_install(server, program, args, folder))
        for label, program, args, folder in commands:
            runs = tries[label]
            status = max(r.status for r, _ in runs)
            complete = "-" if folder == "none" else \
                _installed_as_payload(payload, WINE_C / "zembench" / folder)
            if status:
                complete = f"exit {status}; {complete}"
            results[label] = (statistics.median(r.seconds for r, _ in runs),
                              statistics.median(r.cpu for r, _ in runs),
                              statistics.median(s for _, s in runs), complete)
    return results


def installer():
    corpus.build(quiet=True)
    payload = corpus.CORPUS
    payload_size = tree_size(payload)
    heading(f"installers of the corpus folder ({mb(payload_size)}): NSIS 3 (lzma, solid) "
            "against zem sfx -m5 -s")
    if not _ensure_nsis():
        print("NSIS: makensis missing and cannot be installed here; nothing to compare")
        return
    stubs = [NSIS_STUBS / f"lzma_solid-{t}-unicode" for t in ("x86", "amd64")]
    if not all(stub.exists() for stub in stubs):
        print(f"NSIS: this nsis lacks {' or '.join(map(str, stubs))}; nothing to compare")
        return
    fresh_dir(INSTALLER)
    # The i686 build without its virtual machine tests: the same module, no test set-up.
    module32 = _module("win32", "ZEM_MODULE32", "-DZEM_VM_TESTS=OFF")
    module64 = _module("win64", "ZEM_MODULE64")
    made = {}
    for key, label, make in (
            ("nsis32", "NSIS (x86 stub)", lambda exe: _nsis("x86-unicode", payload, exe)),
            ("zem32", "zem sfx -m5 -s (i686 module)", lambda exe: _zem(module32, payload, exe)),
            ("nsis64", "NSIS (amd64 stub)", lambda exe: _nsis("amd64-unicode", payload, exe)),
            ("zem64", "zem sfx -m5 -s (x86_64 module)",
             lambda exe: _zem(module64, payload, exe))):
        exe = INSTALLER / f"{key}-setup.exe"
        made[key] = (label, exe, make(exe))
    rows = []
    for key, (label, exe, build) in made.items():
        size = exe.stat().st_size
        rows.append([label, mb(size), f"{size / payload_size:.3f}",
                     f"{size / made['nsis' + key[-2:]][1].stat().st_size:.3f}",
                     f"{build.cpu:.1f} s"])
    table(rows, ["installer", "size", "of payload", "of NSIS", "build (CPU)"])
    size_ratio = made["zem32"][1].stat().st_size / made["nsis32"][1].stat().st_size

    timed = [(made["nsis64"][0], made["nsis64"][1], ["/S", "/D=C:\\zembench\\nsis"], "nsis"),
             (made["zem64"][0], made["zem64"][1], ["-S", "-DC:\\zembench\\zem"], "zem")]
    results = _time_installs(timed, payload)
    rows = [[label, f"{wall:.2f} s", f"{cpu:.2f} s", f"{server:.2f} s", f"{cpu + server:.2f} s",
             complete] for label, (wall, cpu, server, complete) in results.items()]
    table(rows, ["silent install under wine64", f"wall (median of {ROUNDS})", "CPU",
                 "Wine server CPU", "CPU in all", "all files installed"])
    nsis_cpu = sum(results[made["nsis64"][0]][1:3])
    zem_cpu = sum(results[made["zem64"][0]][1:3])
    start_cpu = sum(results["Wine start-up alone (cmd /c exit 0)"][1:3])
    time_ratio = zem_cpu / nsis_cpu if nsis_cpu else float("inf")
    print("targets:")
    print(f"  size, i686 zem sfx -m5 -s <= {SIZE_TARGET:g} x NSIS x86: {size_ratio:.3f} x   "
          f"{verdict(size_ratio <= SIZE_TARGET)}")
    print(f"  time, x86_64 silent install <= {TIME_TARGET:g} x NSIS amd64 (CPU in all): "
          f"{time_ratio:.3f} x   {verdict(time_ratio <= TIME_TARGET)}")
    if nsis_cpu > start_cpu and zem_cpu > start_cpu:
        print(f"  (less Wine's start-up, {start_cpu:.2f} s: "
              f"{(zem_cpu - start_cpu) / (nsis_cpu - start_cpu):.3f} x)")
    installer_bars.extend([
        {"label": "NSIS", "detail": "x86 / amd64 stub", "zem": False,
         "size": made["nsis32"][1].stat().st_size, "seconds": nsis_cpu},
        {"label": "zem sfx -m5 -s", "detail": "i686 / x86_64 module", "zem": True,
         "size": made["zem32"][1].stat().st_size, "seconds": zem_cpu}])
