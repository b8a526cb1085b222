/*
 * Turns UTF-8 strings into the UTF-16 fields of a credential record, and turns the result of a
 * credential call back into an outcome or a readable message. The two directions treat bad text
 * differently: a target name that is not valid UTF-8 throws before a record is returned, while a
 * broken system message is repaired so the error can still be reported. Both conversions work on
 * whole code points, splitting or joining surrogate pairs above U+FFFF.
 */
#include "utils/credentials_format.h"

#include "utils/atomic_write.h"

namespace pelko::detail {
namespace {

// Does not check its input, so utf16_to_utf8 replaces lone surrogates before calling it. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    if (!is_valid_utf8(text)) throw CredentialError("the text cannot be converted to UTF-16: it is not valid UTF-8");
    std::u16string out;
    // Enough for any valid input: one to three bytes become one unit, four bytes become two.
    out.reserve(text.size());
    // Validated above, so every lead byte is followed by its continuation bytes.
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask drops the length bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // U+1F600 leaves 0xF600 here; its upper ten bits give 0xD83D and its lower ten 0xDE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (is_high_surrogate(u) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            append_utf8(out, is_high_surrogate(u) || is_low_surrogate(u) ? char32_t{0xFFFD} : u);
        }
    }
    return out;
}

CredentialRecord credential_record(std::string_view target, std::string_view value) {
    CredentialRecord record;
    record.target_name = utf8_to_utf16(target);
    record.comment = u"Stored by Tallmere Pelko";
    record.user_name = u"Tallmere Pelko";
    // Copied byte for byte with no UTF-8 check, unlike the target.
    record.blob = std::string(value);
    return record;
}

DeleteOutcome delete_outcome(bool deleted, unsigned long last_error) {
    if (deleted) return DeleteOutcome::Deleted;
    // The error code counts only after a failed delete.
    return last_error == ERROR_NOT_FOUND_VALUE ? DeleteOutcome::NotFound : DeleteOutcome::Refused;
}

std::string windows_error_text(unsigned long code, std::u16string_view system_message) {
    std::string message = utf16_to_utf8(system_message);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    std::string text = "[WinError " + std::to_string(code) + "]";
    if (!message.empty()) text += " " + message;
    return text;
}

}  // namespace pelko::detail
