"""The bench corpus: about 40 MB of files that every machine of the project has after
scripts/bootstrap, taken from a fixed list so every run and every machine measures the same
kind of payload. Built into build/bench/corpus/<kind>/..., with a tar of it beside."""

import glob
import gzip
import shutil
import tarfile
from pathlib import Path

from common import BUILD, heading, mb, table

CORPUS = BUILD / "corpus"
TAR = BUILD / "corpus.tar"

WINE64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
MINGW64 = "/usr/lib/gcc/x86_64-w64-mingw32/*-posix"
MINGW32 = "/usr/lib/gcc/i686-w64-mingw32/*-posix"
MINGW_HEADERS = "/usr/share/mingw-w64/include"
MAN1 = "/usr/share/man/man1"

# (kind, glob patterns). Patterns are expanded and sorted; a ".gz" file of kind "text" is
# stored decompressed. Files that do not exist are reported and left out.
SOURCES = [
    ("windows-exe", [f"{WINE64}/{n}" for n in (
        "kernelbase.dll", "comctl32.dll", "cmd.exe", "regedit.exe", "winecfg.exe",
        "wordpad.exe", "notepad.exe", "msiexec.exe")]
     + [f"{MINGW64}/{n}" for n in (
         "libgcc_s_seh-1.dll", "libgomp-1.dll", "libquadmath-0.dll", "libssp-0.dll")]
     + ["/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll", "/usr/x86_64-w64-mingw32/lib/zlib1.dll"]
     + [f"{MINGW32}/{n}" for n in ("libgcc_s_dw2-1.dll", "libgomp-1.dll", "libquadmath-0.dll")]),
    ("text", ["/usr/share/common-licenses/*", "/usr/share/wine/wine.inf"]
     + [f"{MAN1}/{n}.1.gz" for n in (
         "bash", "as", "ld.bfd", "xz", "zstd", "cmake", "ctest", "tar", "gzip", "ls", "find",
         "grep", "sed")]
     + [f"/usr/share/cmake-*/Help/{d}/*.rst" for d in ("command", "manual", "release")]
     + [f"{MINGW_HEADERS}/{n}" for n in (
         "winuser.h", "winbase.h", "winnt.h", "wingdi.h", "commctrl.h", "winerror.h",
         "shobjidl.h", "shlobj.h", "objidl.h", "winioctl.h", "winsock2.h", "wincrypt.h",
         "winreg.h", "windows.h")]
     + [f"/usr/lib/python3.11/{n}" for n in (
         "pydoc_data/topics.py", "typing.py", "argparse.py", "subprocess.py", "tarfile.py",
         "zipfile.py", "inspect.py", "collections/__init__.py", "email/_header_value_parser.py")]
     + [f"/usr/share/i18n/locales/{n}" for n in (
         "en_US", "zh_CN", "de_DE", "fr_FR", "ja_JP", "i18n_ctype", "translit_combining",
         "translit_compat")]),
    ("font", ["/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"]),
    ("compressed", ["/usr/share/doc/linux-libc-dev/changelog.Debian.gz",
                    "/usr/share/doc/gcc-*-base/changelog.gz",
                    "/usr/share/doc/imagemagick-6-common/changelog.gz"]
     + [f"/usr/share/i18n/charmaps/{n}.gz" for n in ("GB18030", "BIG5-HKSCS", "UTF-8")]),
]


def _expand(patterns):
    found, missing = [], []
    for pattern in patterns:
        matches = sorted(glob.glob(pattern))
        (found.extend(matches) if matches else missing.append(pattern))
    return found, missing


def _dest_name(kind: str, source: str) -> str:
    """The source's own path below the kind's folder (a tree, like an installer's payload),
    minus .gz for text that is stored decompressed."""
    name = source.lstrip("/")
    if kind == "text" and name.endswith(".gz"):
        name = name[:-3]
    return name


def write_tar(tar_path, folder):
    """A tar of folder (below the corpus) with fixed order, owner and times: the same bytes
    for the same files, one stream for the peers."""
    with tarfile.open(tar_path, "w", format=tarfile.GNU_FORMAT) as tar:
        for path in sorted(folder.rglob("*")):
            info = tar.gettarinfo(str(path), str(path.relative_to(CORPUS)))
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            info.mtime = 1700000000
            if path.is_file():
                with open(path, "rb") as f:
                    tar.addfile(info, f)
            else:
                tar.addfile(info)


def build(quiet=False):
    """Builds the corpus folder and its tar when they are missing; prints the composition."""
    stamp = BUILD / "corpus.done"
    recipe = repr(SOURCES)
    if not stamp.exists() or stamp.read_text() != recipe:
        shutil.rmtree(CORPUS, ignore_errors=True)
        missing_all = []
        for kind, patterns in SOURCES:
            folder = CORPUS / kind
            folder.mkdir(parents=True, exist_ok=True)
            files, missing = _expand(patterns)
            missing_all += missing
            for source in files:
                dest = folder / _dest_name(kind, source)
                dest.parent.mkdir(parents=True, exist_ok=True)
                if kind == "text" and source.endswith(".gz"):
                    with gzip.open(source, "rb") as src, open(dest, "wb") as out:
                        shutil.copyfileobj(src, out)
                else:
                    shutil.copyfile(source, dest)
        write_tar(TAR, CORPUS)
        (BUILD / "corpus.missing").write_text("\n".join(missing_all))
        stamp.write_text(recipe)
    if not quiet:
        print_composition()


def kinds():
    return [kind for kind, _ in SOURCES if (CORPUS / kind).is_dir()]


def print_composition():
    heading(f"corpus: {CORPUS} (tar {TAR})")
    rows, total_files, total_bytes = [], 0, 0
    for kind in kinds():
        files = [p for p in (CORPUS / kind).rglob("*") if p.is_file()]
        size = sum(p.stat().st_size for p in files)
        biggest = max(files, key=lambda p: p.stat().st_size).name if files else "-"
        rows.append([kind, len(files), mb(size), biggest])
        total_files += len(files)
        total_bytes += size
    rows.append(["total", total_files, mb(total_bytes), ""])
    table(rows, ["kind", "files", "size", "largest file"])
    print(f"tar: {mb(TAR.stat().st_size)}")
    missing = (BUILD / "corpus.missing").read_text().split()
    if missing:
        print("not on this machine, left out: " + " ".join(missing))
