/*
 * Pins how text from outside is made printable: control characters, backslashes and bytes that are
 * not well-formed UTF-8 come out as escapes, and the result is cut after a limit counted in
 * characters.
 */
#include <string>

#include <gtest/gtest.h>

#include "utils/outside_text.h"

namespace pelko {
namespace {

TEST(OutsideText, EscapesControlsAndBrokenBytes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The last case gives its length, 5, because a plain literal would end at the zero byte and
    // lose the x.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"line\nbreak\r\ttab", "line\\nbreak\\r\\ttab"},
        {"esc \x1b[31mred\x07 del\x7f", "esc \\x1b[31mred\\x07 del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // well-formed UTF-8 stays
        {"bad \xff\xc3 end", "bad \\xff\\xc3 end"},                  // stray and cut-off bytes
        {"c1 \xc2\x9b x", "c1 \\xc2\\x9b x"},                        // a C1 control (CSI)
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {std::string("nul\0x", 5), "nul\\x00x"},
    };
    for (const Case& c : cases) EXPECT_EQ(outside_text(c.in), c.out) << c.in;
}

TEST(OutsideText, CutsAfterTheLimitInCodePoints) {
    EXPECT_EQ(outside_text(std::string(200, 'a')), std::string(200, 'a'));
    // The default limit is 200, and the dots come on top of it.
    EXPECT_EQ(outside_text(std::string(201, 'a')), std::string(200, 'a') + "...");
    // 200 two-byte characters are 200 characters, never cut inside one.
    std::string euros;
    for (int i = 0; i < 201; ++i) euros += "\xc3\xa9";
    const std::string cut = outside_text(euros);
    // Of 402 bytes in, 200 characters of two bytes stay, plus three dots.
    EXPECT_EQ(cut.size(), 400u + 3u);
    EXPECT_TRUE(is_valid_utf8(cut));
    EXPECT_EQ(outside_text("abcdef", 3), "abc...");
}

TEST(OutsideText, ValidUtf8) {
    EXPECT_TRUE(is_valid_utf8(""));
    // A byte order mark in mid-text and a four-byte character are well-formed.
    EXPECT_TRUE(is_valid_utf8("DATE,CLOSE\n\xef\xbb\xbf\xf0\x9f\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // a surrogate
    EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("abc\xe2\x82"));       // cut short
}

}  // namespace
}  // namespace pelko
