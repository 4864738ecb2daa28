#!/usr/bin/env python3
"""The module is reproducible: a second build of it, from a copy of the sources in another
folder and at another time, gives the very bytes of the module under test (no link time
stamp, no build path).

    reproducible_module.py SOURCE_DIR MODULE TOOLCHAIN_FILE BUILD_TYPE

Only the module is built there (ZEM_BUILD_TESTS off, one target), which is what keeps the
check affordable.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# What the build reads; build folders and version control stay behind.
COPIED = ["CMakeLists.txt", "CMakePresets.json", "cmake", "src", "pack", "tools", "scripts",
          "samples", "bench", "tests", "fuzz"]


def time_stamp(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe + 8)[0]


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    source, module, toolchain, build_type = sys.argv[1:]
    with open(module, "rb") as f:
        wanted = f.read()
    failures = []
    if time_stamp(wanted) != 0:
        failures.append("the module's header carries a link time: 0x%08x" % time_stamp(wanted))
    work = tempfile.mkdtemp(prefix="zem-reproduce-")
    try:
        copy = os.path.join(work, "another-source-folder")
        os.makedirs(copy)
        for name in COPIED:
            path = os.path.join(source, name)
            if os.path.isdir(path):
                shutil.copytree(path, os.path.join(copy, name))
            elif os.path.exists(path):
                shutil.copy2(path, os.path.join(copy, name))
        build = os.path.join(work, "elsewhere-build")
        toolchain = os.path.join(copy, os.path.relpath(toolchain, source))
        steps = [["cmake", "-S", copy, "-B", build, "-G", "Ninja",
                  "-DCMAKE_TOOLCHAIN_FILE=" + toolchain, "-DCMAKE_BUILD_TYPE=" + build_type,
                  "-DZEM_BUILD_TESTS=OFF", "-DZEM_VM_TESTS=OFF"],
                 ["cmake", "--build", build, "--target", os.path.basename(module)[:-4], "-j2"]]
        for step in steps:
            result = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True)
            if result.returncode != 0:
                print(result.stdout)
                sys.exit("FAIL: %s ended with %d" % (" ".join(step[:3]), result.returncode))
        with open(os.path.join(build, "bin", os.path.basename(module)), "rb") as f:
            again = f.read()
        if again != wanted:
            differ = [i for i in range(min(len(again), len(wanted))) if again[i] != wanted[i]]
            failures.append("the second build differs: %d and %d bytes, %d bytes differ, the "
                            "first at offset 0x%x" % (len(wanted), len(again), len(differ),
                                                       differ[0] if differ else -1))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    print("module reproducible" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
