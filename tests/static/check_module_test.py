#!/usr/bin/env python3
"""Proves that scripts/check-module catches each fault it is meant to catch.

Takes the real linked module, checks that it passes, then plants one fault at a time in a
copy (a marker, an override block start, a manifest without DPI or long-path awareness, a
foreign DLL import, a system DLL imported before the DLL search is restricted, no restriction
at all, excess size (and an i686 module over 160 KiB), a broken PE, a process that would not start in the splash stub)
and checks that each copy fails.
Usage: check_module_test.py CHECK_MODULE_SCRIPT MODULE.exe
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

CHECKER = None
MODULE = None


def run_checker(data):
    with tempfile.NamedTemporaryFile(suffix=".exe", delete=False) as f:
        f.write(data)
        name = f.name
    try:
        result = subprocess.run([sys.executable, CHECKER, name], capture_output=True, text=True)
        return result.returncode, result.stdout
    finally:
        os.unlink(name)


class CheckModuleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(MODULE, "rb") as f:
            cls.module = f.read()

    def assert_fails(self, data, reason):
        code, out = run_checker(data)
        self.assertEqual(code, 1, out)
        self.assertIn(reason, out)

    def test_built_module_passes(self):
        code, out = run_checker(self.module)
        self.assertEqual(code, 0, out)
        self.assertIn("kernel32.dll", out.lower())

    def test_marker_and_its_prefix_fail(self):
        for planted in (b"Zem!\x1a\x07\x00", b"Zem!\x1a\x07"):
            with self.subTest(planted=planted):
                self.assert_fails(self.module + b"abc" + planted + b"xyz", "archive marker")

    def test_marker_with_other_bytes_passes(self):
        code, out = run_checker(self.module + b"Zem!\x1a\x08Zem!")
        self.assertEqual(code, 0, out)

    def test_override_block_start_fails(self):
        self.assert_fails(self.module + b"***messages**", "override block")
        self.assert_fails(self.module + b"x***messages***y", "override block")

    def test_literal_without_leading_asterisks_passes(self):
        code, out = run_checker(self.module + b"x*messages***y")
        self.assertEqual(code, 0, out)

    def test_foreign_dll_import_fails(self):
        # Same length, so the import table stays intact and only the name changes.
        for system, foreign in ((b"KERNEL32.dll", b"LIBGCC_S.dll"), (b"msvcrt.dll", b"libstd.dll")):
            with self.subTest(foreign=foreign):
                self.assertIn(system, self.module)
                self.assert_fails(self.module.replace(system, foreign), "non-system DLLs")

    def test_late_system_dll_imported_statically_fails(self):
        # A system DLL, but one that pulls in others before the search is restricted.
        self.assertIn(b"GDI32.dll", self.module)
        self.assert_fails(self.module.replace(b"GDI32.dll", b"OLE32.dll"), "imported statically")

    def test_manifest_without_awareness_fails(self):
        # Same lengths: only the declared values change.
        installer = b"Self-extracting installer"
        cases = (
            ([(b">true</dpiAware>", b">fals</dpiAware>")], "DPI awareness"),
            # dpiAwareness wins over dpiAware where both are read.
            ([(b">system</dpiAwareness>", b">unaware</dpiAwareness>"),
              (installer, installer[:-1])], "DPI awareness"),
            ([(b">true</longPathAware>", b">fals</longPathAware>")], "long-path awareness"),
        )
        for changes, reason in cases:
            with self.subTest(changes=changes[0][1]):
                data = self.module
                for declared, changed in changes:
                    self.assertIn(declared, data)
                    data = data.replace(declared, changed)
                self.assertEqual(len(data), len(self.module))
                self.assert_fails(data, reason)

    def test_unrestricted_dll_search_fails(self):
        self.assertIn(b"SetDefaultDllDirectories", self.module)
        self.assert_fails(self.module.replace(b"SetDefaultDllDirectories", b"SetDefaultDllDirectoriex"),
                          "never restricts the DLL search")

    def with_machine(self, machine):
        data = bytearray(self.module)
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        struct.pack_into("<H", data, pe + 4, machine)
        return bytes(data)

    def test_size_limit(self):
        # Any module: below 400 KiB (checked as an x86_64 one, which the 160 KiB leaves alone).
        module = self.with_machine(0x8664)
        padding = 400 * 1024 - len(module)
        self.assertGreater(padding, 0)
        self.assert_fails(module + b"\0" * padding, "not below")
        code, out = run_checker(module + b"\0" * (padding - 1))
        self.assertEqual(code, 0, out)

    def test_i686_module_at_most_160_kib(self):
        # The limit is the i686 product's: the same bytes pass as an x86_64 module.
        limit = 160 * 1024
        over = b"\0" * max(0, limit + 1 - len(self.module))
        self.assert_fails(self.with_machine(0x14C) + over, "the i686 module is")
        code, out = run_checker(self.with_machine(0x8664) + over)
        self.assertEqual(code, 0, out)
        if len(self.module) <= limit:  # the i686 build: exactly at the limit still passes
            code, out = run_checker(self.with_machine(0x14C) + b"\0" * (limit - len(self.module)))
            self.assertEqual(code, 0, out)

    def stub_layout(self):
        """File offsets of the entry point field, the stub's section header and its record."""
        data = self.module
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        table = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
        for i in range(struct.unpack_from("<H", data, pe + 6)[0]):
            header = table + 40 * i
            if data[header:header + 8] == b".zsplash":
                rptr, = struct.unpack_from("<I", data, header + 20)
                record = data.find(b"ZemSplas", rptr)
                self.assertGreaterEqual(record, 0)
                return pe + 24 + 16, header, record
        self.fail("the built module has no .zsplash section")

    def patched(self, at, value):
        data = bytearray(self.module)
        struct.pack_into("<I", data, at, value)
        return bytes(data)

    def test_process_must_start_in_the_splash_stub(self):
        entry_field, header, record = self.stub_layout()
        module_entry, = struct.unpack_from("<I", self.module, record + 8)
        stub_start, = struct.unpack_from("<I", self.module, header + 12)
        self.assert_fails(self.patched(entry_field, module_entry), "not in the start-up stub")
        self.assert_fails(self.patched(record + 8, stub_start), "not in the module's code")
        self.assert_fails(self.module.replace(b"ZemSplas", b"ZemSplaz"), "record is missing")
        renamed = bytearray(self.module)
        renamed[header:header + 8] = b".zsplasx"
        self.assert_fails(bytes(renamed), "no start-up stub section")
        shows = bytearray(self.module)
        shows[record + 36] = 1
        self.assert_fails(bytes(shows), "but the module has none")

    def test_not_a_pe_file_fails(self):
        self.assert_fails(b"MZ" + b"\0" * 200, "import table unreadable")
        self.assert_fails(self.module[:0x200], "import table unreadable")


if __name__ == "__main__":
    CHECKER, MODULE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
