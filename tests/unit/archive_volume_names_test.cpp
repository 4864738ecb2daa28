// Tests of the volume name arithmetic: the next name under both numbering schemes with their
// carries, the installer extensions that count as the archive's own, where the number sits
// in names with other digit groups, and the wide form of the next name.
#include <gtest/gtest.h>

#include <string>

#include "archive/volume_names.h"
#include "platform/disk_file.h"

namespace zem {
namespace {

// Copies the name into a zero-filled buffer of kNameCapacity bytes, at most capacity-1 of them, so
// the last byte stays a terminator; then it advances the name in place and returns the result as a
// string.
std::string Next(const std::string& name, bool oldNumbering) {
    char buffer[kNameCapacity] = {};
    name.copy(buffer, sizeof buffer - 1);
    MakeNextVolumeName(buffer, sizeof buffer, oldNumbering);
    return buffer;
}

TEST(VolumeNames, NextNameUnderBothSchemes) {
    struct Case {
        const char* name;
        bool oldNumbering;
        const char* next;
    };
    // The new scheme keeps the digit count and adds a digit only on a carry (09 to 10, 99 to 100,
    // 001 to 002). It lowercases nothing but writes the extension as .zem. A name without a dot,
    // such as "app1", has its trailing digits counted and .zem appended. The old scheme swaps the
    // extension for z00 and counts the last two digits, with a carry stepping the character before
    // them. "setup.part1.exe" under the old scheme ignores the part number.
    const Case cases[] = {
        {"setup.part1.exe", false, "setup.part2.zem"},
        {"setup.part1.sfx", false, "setup.part2.zem"},
        {"SETUP.PART1.EXE", false, "SETUP.PART2.zem"},
        {"setup.part2.zem", false, "setup.part3.zem"},
        {"setup.part09.zem", false, "setup.part10.zem"},
        {"setup.part99.zem", false, "setup.part100.zem"},
        {"setup.part001.zem", false, "setup.part002.zem"},
        {"setup.part3.", false, "setup.part4.zem"},
        {"app2.0.part1.zem", false, "app2.0.part2.zem"},
        {"v1.2.3.part9.zem", false, "v1.2.3.part10.zem"},
        {"dir.7/setup.part1.exe", false, "dir.7/setup.part2.zem"},
        {"dir.7\\setup.part1.exe", false, "dir.7\\setup.part2.zem"},
        {"app1", false, "app2.zem"},
        {"9", false, "10.zem"},
        {"setup.exe", true, "setup.z00"},
        {"setup.sfx", true, "setup.z00"},
        {"setup", true, "setup.z00"},
        {"setup.", true, "setup.z00"},
        {"setup.zem", true, "setup.z00"},
        {"setup.z00", true, "setup.z01"},
        {"setup.z09", true, "setup.z10"},
        {"setup.z99", true, "setup.{00"},
        {"setup.c99", true, "setup.d00"},
        {"setup.999", true, "setup.A00"},
        {"setup.part1.exe", true, "setup.part1.z00"},
        {"dir.2/setup.exe", true, "dir.2/setup.z00"},
    };
    // The failure message names the input and the scheme, so one failing case in the table can be
    // told apart.
    for (const Case& c : cases) {
        EXPECT_EQ(Next(c.name, c.oldNumbering), c.next)
            << c.name << (c.oldNumbering ? " (old numbering)" : "");
    }
}

TEST(VolumeNames, WholeSetsCountOnWithoutGaps) {
    std::string name = "setup.part1.exe";
    // Running from part2 to part120 crosses both the one-to-two-digit carry and the
    // two-to-three-digit carry, with each name checked.
    for (int i = 2; i <= 120; ++i) {
        name = Next(name, false);
        EXPECT_EQ(name, "setup.part" + std::to_string(i) + ".zem");
    }
    name = "setup.exe";
    // The first step turns the .exe extension into z00, so i runs from 0, and 100 steps end at
    // z99.
    for (int i = 0; i < 100; ++i) {
        name = Next(name, true);
        char expected[16];
        std::snprintf(expected, sizeof expected, "setup.z%02d", i);
        EXPECT_EQ(name, expected);
    }
}

TEST(VolumeNames, NumberPartFindsTheVolumeNumber) {
    struct Case {
        const char* name;
        size_t lastDigit;
    };
    // lastDigit is the index of the number's last digit. In "setup.part12.zem" the '2' sits at
    // index 11. In "a.b2c3" it is the '2' at index 3, not the final '3'. A name with no digit, or
    // an empty name, gives 0.
    const Case cases[] = {
        {"setup.part12.zem", 11},
        {"app2.0.part1.zem", 11},
        {"v1.part7.zem", 7},
        {"setup.z05", 8},
        {"a.b2c3", 3},  // a digit further inside the extension part holds the number
        {"ab3.1", 4},   // but not one before the first dot
        {"setup.zem", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(VolumeNumberPart(c.name), c.lastDigit) << c.name;
}

TEST(VolumeNames, NameThatFillsTheBufferStaysTerminated) {
    // The name is capacity-1 characters ending in ".part9.exe". Its successor ".part10.zem" is one
    // character longer, so the result must be cut to capacity-1 characters.
    std::string longName(kNameCapacity - 1, 'a');
    longName.replace(longName.size() - 10, 10, ".part9.exe");
    char buffer[kNameCapacity];
    longName.copy(buffer, sizeof buffer);
    // copy does not terminate the buffer, so the terminator is written by hand at the last byte.
    buffer[kNameCapacity - 1] = 0;
    MakeNextVolumeName(buffer, sizeof buffer, false);
    EXPECT_EQ(std::string(buffer).size(), kNameCapacity - 1);
    // The carry's extra digit pushes the last character out; the buffer is never overrun.
    EXPECT_EQ(std::string(buffer).substr(kNameCapacity - 12), "a.part10.ze");
}

TEST(VolumeNames, WideNameKeepsItsHeadAndTakesTheNewTail) {
    struct Case {
        const char* current;
        const char16_t* currentWide;
        bool oldNumbering;
        const char16_t* nextWide;
    };
    // The narrow name holds '?' where the wide name has characters outside the narrow set. The
    // wide result keeps the wide head and takes the number and extension from the narrow next
    // name. An empty wide name yields an empty result.
    const Case cases[] = {
        {"??.part1.exe", u"安装.part1.exe", false, u"安装.part2.zem"},
        {"??.part9.zem", u"安装.part9.zem", false, u"安装.part10.zem"},
        {"??.part99.zem", u"安装.part99.zem", false, u"安装.part100.zem"},
        {"??.exe", u"安装.exe", true, u"安装.z00"},
        {"??.z09", u"安装.z09", true, u"安装.z10"},
        {"setup.part1.exe", u"", false, u""},
    };
    for (const Case& c : cases) {
        char next[kNameCapacity] = {};
        std::string(c.current).copy(next, sizeof next - 1);
        MakeNextVolumeName(next, sizeof next, c.oldNumbering);
        char16_t wide[kNameCapacity];
        NextVolumeWideName(c.current, c.currentWide, next, wide);
        EXPECT_EQ(std::u16string(wide), std::u16string(c.nextWide)) << c.current;
    }
}

}  // namespace
}  // namespace zem
