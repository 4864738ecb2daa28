// Entry names as the archive stores them: the OEM (code page 437) form every reader can use,
// the packed Unicode form that follows it after a zero byte, and the UTF-8 form. The packed
// encoder produces exactly what the reader's packed-name decoder expands back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zem::pack {

// One character of code page 437 for a code point, or '?' when it has none there.
[[nodiscard]] uint8_t OemFromCodePoint(uint32_t codePoint);

// The OEM form of a UTF-16 name: one byte per code point (a surrogate pair is one '?').
[[nodiscard]] std::string OemFromWide(const std::u16string& name);

// UTF-8 of a UTF-16 name; a lone surrogate becomes its own three-byte form.
[[nodiscard]] std::string Utf8FromWide(const std::u16string& name);

// Lenient UTF-8 decoding for names and texts of the host: a byte that does not start a
// well-formed sequence is taken as the code point of the same value (Latin-1), so no input
// is refused. Returns false when such a byte was met.
bool WideFromUtf8(const char* text, size_t size, std::u16string* out);

// The packed Unicode form of name against the OEM bytes base (the bytes before the zero
// byte of the name field): one high byte, then groups of four 2-bit codes with operands.
// Each character goes in as the cheapest of: a byte below 0x100, a byte under the common
// high byte, two full bytes, or a run copied from base (unchanged, or under the high byte
// with a constant offset) where base lines up with it. Runs never reach past base.
[[nodiscard]] std::vector<uint8_t> EncodePackedName(const uint8_t* base, size_t baseSize,
                                                    const std::u16string& name);

// How the name field of a file header is written.
enum class NameForm { kOem, kOemWithPacked, kUtf8 };

struct NameField {
    std::vector<uint8_t> bytes;
    bool hasUnicode = false;  // the header needs kFileUnicodeName
};

// The name field for a name whose separators are already '\'. ASCII names are stored as they
// are; other names as OEM bytes plus the packed form, or as UTF-8 when utf8 is set.
// False when the name is empty or longer than a reader keeps (1023 characters).
[[nodiscard]] bool BuildNameField(const std::u16string& name, bool utf8, NameField* field);

}  // namespace zem::pack
