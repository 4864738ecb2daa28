"""Key derivation: milliseconds per password-to-key derivation (262144 SHA-1 rounds, the key
cache wiped before each) of the host build and of the 64-bit Windows build under Wine."""

import os
import subprocess

from common import BUILD, ROOT, heading

WINE_RUN = ROOT / "scripts" / "wine-run"
RUNS = "8"


def _build(preset: str, name: str):
    """Configures (when needed) and builds the bench program in the bench's build folder."""
    build = BUILD / preset
    build.mkdir(parents=True, exist_ok=True)
    log = build / "key_bench_build.log"
    with open(log, "wb") as out:
        if not (build / "CMakeCache.txt").exists():
            subprocess.run(["cmake", "--preset", preset, "-B", str(build)], cwd=ROOT, stdout=out,
                           stderr=subprocess.STDOUT, check=True)
        built = subprocess.run(["cmake", "--build", str(build), "-j",
                                os.environ.get("ZEM_JOBS", "2"), "--target", "zem_key_bench"],
                               cwd=ROOT, stdout=out, stderr=subprocess.STDOUT)
    if built.returncode != 0:
        print(log.read_text()[-3000:])
        raise SystemExit(f"bench: building zem_key_bench ({preset}) failed")
    return build / "bin" / name


def _show(label: str, cmd):
    heading(f"key derivation, {label}")
    result = subprocess.run([str(c) for c in cmd], capture_output=True, text=True)
    print(result.stdout.rstrip(), flush=True)
    if result.returncode != 0:
        print(result.stderr[-2000:])
        raise SystemExit(f"bench: {label} key bench failed with exit {result.returncode}")


def keys():
    _show("host", [_build("host", "zem_key_bench"), RUNS])
    _show("win64 under Wine", [WINE_RUN, _build("win64", "zem_key_bench.exe"), RUNS])
