/*
 * Checks the pure conversions around the Windows credential calls without making any such call, so
 * they can be tested on other platforms. Text goes from UTF-8 to UTF-16 strictly and back
 * leniently: bad input bytes are refused, while lone surrogates are replaced. The remaining tests
 * cover the record built for a secret and how a result and error code become an outcome or a
 * message.
 */
#include "utils/credentials_format.h"

#include <string>

#include <gtest/gtest.h>

namespace pelko::detail {
namespace {

TEST(CredentialsFormat, Utf8AndUtf16ConvertBothWaysIncludingSurrogatePairs) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    };
    // Each pair is checked in both directions. For the key symbol, U+1F511 less 0x10000 is 0xF511:
    // the upper ten bits 0x3D give D83D, the lower ten bits 0x111 give DD11.
    const Case cases[] = {
        {"empty", "", u""},
        {"ascii target", "Tallmere Pelko/gexbot_api_key", u"Tallmere Pelko/gexbot_api_key"},
        {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
        {"three-byte", "\xE2\x82\xAC 5", u"\u20AC 5"},
        {"four-byte", "\xF0\x9F\x94\x91 key", std::u16string{char16_t(0xD83D), char16_t(0xDD11)} + u" key"},
        {"highest code point", "\xF4\x8F\xBF\xBF", std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.what;
    }
}

TEST(CredentialsFormat, TextThatIsNotUtf8IsRefusedAndLoneSurrogatesAreReplaced) {
    // In order: a byte UTF-8 does not use, a cut two-byte sequence, an overlong form, an encoded
    // surrogate, a value above U+10FFFF and a cut three-byte sequence.
    for (const char* bad : {"ab\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        EXPECT_THROW(utf8_to_utf16(bad), CredentialError) << "bytes " << testing::PrintToString(std::string(bad));
    }
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a" + replacement + "b");
    // A low surrogate followed by a high one is no pair, so each is replaced on its own.
    EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDC00), char16_t(0xD800)}), replacement + replacement);
}

TEST(CredentialsFormat, RecordCarriesThePrefixedTargetAndTheValueAsUnframedUtf8) {
    CredentialRecord record = credential_record(credential_target("gexbot_api_key"), "caf\xC3\xA9");
    EXPECT_EQ(record.target_name, u"Tallmere Pelko/gexbot_api_key");
    EXPECT_EQ(record.comment, u"Stored by Tallmere Pelko");
    EXPECT_EQ(record.user_name, u"Tallmere Pelko");
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.type, 1u);
    EXPECT_EQ(record.persist, 2u);
    EXPECT_EQ(record.blob, "caf\xC3\xA9");
    EXPECT_EQ(record.blob.size(), 5u) << "bytes, not characters, and no terminator";

    // The target passes through the same strict conversion, so a bad byte in it stops the record
    // from being built.
    EXPECT_THROW(credential_record("Tallmere Pelko/\xFF", "v"), CredentialError);
}

TEST(CredentialsFormat, DeleteResultAndLastErrorMapToTheOutcome) {
    struct Case {
        bool deleted;
        unsigned long last_error;
        DeleteOutcome outcome;
    };
    // The error code counts only after a failed delete: a leftover 1168 beside a success is still
    // Deleted. On failure, 1168 alone means the entry was absent, and any other code, 0 included,
    // is a refusal.
    const Case cases[] = {
        {true, 0, DeleteOutcome::Deleted},
        {true, 1168, DeleteOutcome::Deleted},
        {false, 1168, DeleteOutcome::NotFound},
        {false, 5, DeleteOutcome::Refused},
        {false, 0, DeleteOutcome::Refused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(delete_outcome(c.deleted, c.last_error), c.outcome) << c.deleted << " " << c.last_error;
}

TEST(CredentialsFormat, ErrorTextNamesTheCodeAndTheSystemMessageWithoutItsLineBreak) {
    EXPECT_EQ(windows_error_text(5, u"Access is denied.\r\n"), "[WinError 5] Access is denied.");
    // When no message is left after trimming, the space after the bracket goes too.
    EXPECT_EQ(windows_error_text(1312, u""), "[WinError 1312]");
    EXPECT_EQ(windows_error_text(1312, u" \r\n"), "[WinError 1312]");
    EXPECT_EQ(windows_error_text(5, u"Zugriff verweigert \u2013 \u00FC\r\n"),
              "[WinError 5] Zugriff verweigert \xE2\x80\x93 \xC3\xBC");
}

}  // namespace
}  // namespace pelko::detail
