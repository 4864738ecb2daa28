// Security descriptors: the text form that zem a understands turned into the binary form,
// and the layout check the extraction applies before the system sees a descriptor.
#include "extract/security_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pack/descriptor_text.h"

namespace zem {
namespace {

using Bytes = std::vector<uint8_t>;

// O:BA G:SY D:P(A;OICI;FA;;;WD), laid out by hand: header, owner, group, access list.
Bytes ExpectedProtectedDescriptor() {
    return {
        1,
        0,
        0x04,
        0x90,  // revision; control: self-relative, DACL present, protected
        20,
        0,
        0,
        0,  // owner
        36,
        0,
        0,
        0,  // group
        0,
        0,
        0,
        0,  // no SACL
        48,
        0,
        0,
        0,  // DACL
        // S-1-5-32-544
        1,
        2,
        0,
        0,
        0,
        0,
        0,
        5,
        32,
        0,
        0,
        0,
        0x20,
        2,
        0,
        0,
        // S-1-5-18
        1,
        1,
        0,
        0,
        0,
        0,
        0,
        5,
        18,
        0,
        0,
        0,
        // ACL: revision 2, size 28, one entry
        2,
        0,
        28,
        0,
        1,
        0,
        0,
        0,
        // allowed, OI|CI, size 20, FILE_ALL_ACCESS, S-1-1-0
        0,
        3,
        20,
        0,
        0xFF,
        0x01,
        0x1F,
        0x00,
        1,
        1,
        0,
        0,
        0,
        0,
        0,
        1,
        0,
        0,
        0,
        0,
    };
}

TEST(DescriptorText, BuildsTheBinaryLayout) {
    Bytes out;
    ASSERT_TRUE(pack::DescriptorFromText("O:BAG:SYD:P(A;OICI;FA;;;WD)", &out));
    EXPECT_EQ(out, ExpectedProtectedDescriptor());
    // The same with the identifiers and rights spelled out.
    ASSERT_TRUE(
        pack::DescriptorFromText("O:S-1-5-32-544G:S-1-5-18D:P(A;CIOI;0x1f01ff;;;S-1-1-0)", &out));
    EXPECT_EQ(out, ExpectedProtectedDescriptor());
}

TEST(DescriptorText, EveryAcceptedTextPassesTheLayoutCheck) {
    const char* texts[] = {
        "O:BA",
        "D:(A;;FR;;;BU)(D;OICI;FW;;;AN)",
        "O:SYG:SYD:AI(A;ID;FA;;;SY)S:(AU;SAFA;FA;;;WD)",
        "S:(ML;;0x1;;;LW)",
        "D:",  // an empty list: nobody has access
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Bytes out;
        ASSERT_TRUE(pack::DescriptorFromText(text, &out));
        EXPECT_TRUE(IsSelfRelativeDescriptor(out.data(), out.size()));
    }
    Bytes sacl;
    ASSERT_TRUE(pack::DescriptorFromText("S:(AU;SAFA;FA;;;WD)", &sacl));
    EXPECT_EQ(sacl[2] & 0x10, 0x10);  // SACL present
    EXPECT_EQ(sacl[2] & 0x04, 0);     // no DACL
}

TEST(DescriptorText, RefusesWhatItDoesNotUnderstand) {
    const char* texts[] = {
        "",
        "X:BA",
        "O:",
        "O:XX",                                             // unknown alias
        "O:DA",                                             // domain-relative: no domain known here
        "O:S-1-5-32-544-1-2-3-4-5-6-7-8-9-10-11-12-13-14",  // 16 sub-authorities
        "O:S-1-5-99999999999",                              // sub-authority beyond 32 bits
        "O:BAO:SY",                                         // a section twice
        "D:(A;;FA;;;WD",                                    // unclosed entry
        "D:(A;;FA;;WD)",                                    // five fields
        "D:(Z;;FA;;;WD)",                                   // unknown type
        "D:(A;QQ;FA;;;WD)",                                 // unknown flag
        "D:(A;;ZZ;;;WD)",                                   // unknown right
        "D:(A;;FA;bf967aba-0de6-11d0-a285-00aa003049e2;;WD)",  // object entries
        "D:Q(A;;FA;;;WD)",                                     // unknown list flag
        "D:(A;;FA;;;WD)x",                                     // text after the last entry
        "D:((A;;FA;;;WD))",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Bytes out;
        EXPECT_FALSE(pack::DescriptorFromText(text, &out));
    }
}

// Damaged variants of a good descriptor: each must be refused before the system reads it.
TEST(SecurityDescriptor, LayoutCheckRefusesPartsOutsideTheBytes) {
    Bytes good = ExpectedProtectedDescriptor();
    ASSERT_TRUE(IsSelfRelativeDescriptor(good.data(), good.size()));
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
    };
    const Damage damages[] = {
        {"revision 2", 0, 2},
        {"not self-relative", 3, 0x10},
        {"owner beyond the end", 4, 200},
        {"owner inside the header", 4, 4},
        {"group beyond the end", 8, 90},
        {"owner with 15+ sub-authorities", 21, 16},
        {"owner identifier of revision 2", 20, 2},
        {"access list longer than the bytes", 50, 200},
        {"access list revision 9", 48, 9},
        {"entry count beyond the list", 52, 2},
        {"entry size beyond the list", 58, 24},
        {"entry size 0", 58, 0},
        {"entry size not a multiple of 4", 58, 18},
        {"DACL beyond the end", 16, 250},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes bad = good;
        bad[d.at] = d.value;
        EXPECT_FALSE(IsSelfRelativeDescriptor(bad.data(), bad.size()));
    }
    for (size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(IsSelfRelativeDescriptor(good.data(), size));
    }
    EXPECT_FALSE(IsSelfRelativeDescriptor(nullptr, 20));
}

}  // namespace
}  // namespace zem
