// Which stream names from an archive may be put behind an extracted file's name: only a
// plain stream of that file, never a path, a device, the file's own data or another file.
#include "extract/stream_name.h"

#include <gtest/gtest.h>

#include <string>

namespace zem {
namespace {

struct NameCase {
    std::u16string name;
    bool plain;
};

TEST(StreamName, OnlyPlainStreamsOfTheFileItselfPass) {
    const NameCase cases[] = {
        {u":notes", true},
        {u":Zone.Identifier", true},
        {u":notes:$DATA", true},
        {u":notes:$data", true},
        {u":\u8bf4\u660e", true},         // beyond ASCII
        {u":with blank and.dots", true},  // blanks and dots inside a name
        {u"notes", false},                // no leading ':'
        {u":", false},                    // nothing after it
        {u"::$DATA", false},              // the file's own data
        {u":notes:$INDEX_ALLOCATION", false},
        {u":notes:$DATA:x", false},
        {u":a:b", false},           // a second colon that is no type
        {u":..\\evil.exe", false},  // separators lead to other files
        {u":../evil.exe", false},
        {u":sub\\name", false},
        {u":C:\\Windows\\x", false},
        {u":..", false},  // only dots and blanks
        {u":. .", false},
        {u":CON", false},  // devices
        {u":nul.txt", false},
        {u":COM1", false},
        {u":conout$", false},
        {u":bell\a", false},  // control characters
        {u":tab\tname", false},
        {std::u16string(u":a\0b", 4), false},  // a terminator inside the name
        {u":wild*", false},
        {u":what?", false},
        {u":pipe|x", false},
        {u":quote\"x", false},
        {u":<x>", false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.name.begin(), c.name.end())));
        EXPECT_EQ(IsPlainStreamName(c.name.data(), c.name.size()), c.plain);
    }
    EXPECT_FALSE(IsPlainStreamName(nullptr, 0));
}

}  // namespace
}  // namespace zem
