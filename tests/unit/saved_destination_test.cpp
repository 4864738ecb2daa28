// Tests of the value name under which a destination is remembered: separators become '%',
// double-byte characters whose second byte looks like a separator stay whole, and the name
// never runs past its buffer.
#include "config/saved_destination.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace zem {
namespace {

TEST(DestinationValueName, SeparatorsBecomePercentSigns) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Program Files\\App", "C%%Program Files%App"},
        {"C:\\App", "C%%App"},
        {"\\\\server\\share/x", "%%server%share%x"},
        {"App", "App"},
        {"", ""},
        {"%already%", "%already%"},
    };
    for (const Case& c : cases) {
        char name[64];
        DestinationValueName(c.path, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.path;
    }
}

TEST(DestinationValueName, SecondByteOfADoubleByteCharacterIsKept) {
    for (int b = 0; b < 256; b++) leadBytes.isLead[b] = b >= 0x81 && b <= 0xFE;
    leadBytes.multiByte = 1;
    char name[64];
    // 0x95 0x5C is one character whose second byte is a backslash in ASCII.
    DestinationValueName("C:\\\x95\x5C\\x", name, sizeof name);
    BuildLeadBytes();
    EXPECT_STREQ(name, "C%%\x95\x5C%x");
}

TEST(DestinationValueName, LongPathIsCutToTheBuffer) {
    std::string path(100, 'a');
    char name[16];
    name[15] = 'z';
    DestinationValueName(path.c_str(), name, sizeof name);
    EXPECT_EQ(std::string(name), std::string(15, 'a'));
}

}  // namespace
}  // namespace zem
