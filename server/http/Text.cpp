/*
 * Checks and folds UTF-8 text, and picks ids and cookie values out of request text. Decode is the
 * strict reader beneath the code point checks: it reports a malformed sequence as length 0, and
 * each caller decides what that means. IsBlank and IsValidUtf8 answer false, HasControlOrBidi
 * answers true, and VisibleFold keeps the byte. The functions hold no state and can be called in
 * any order.
 */
#include "server/http/Text.h"

#include <cstdint>

namespace korvish::http {

namespace {
// Decodes one code point at text[i]; returns its length or 0 when invalid.
size_t Decode(std::string_view text, size_t i, uint32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = b(i);
    size_t len;
    if (c < 0x80) { cp = c; return 1; }
    // C0 and C1 are left out because they could only start overlong forms of ASCII, and leads
    // above F4 would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return 0;
    if (i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = b(i + k);
        if ((cc & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, which would give one character two spellings, and the surrogate
    // range, which UTF-8 may not encode.
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return len;
}
// IsBlank and VisibleFold share this table, so valid text is blank exactly when its fold is empty.
// Keep it the single list, or the two will disagree about names.
bool IsSpaceOrInvisible(uint32_t cp) {
    if (cp == 0x20 || cp == 0xA0 || cp == 0xAD || cp == 0x34F || cp == 0x115F || cp == 0x1160 || cp == 0x1680 ||
        cp == 0x180E || cp == 0x2800 || cp == 0x3000 || cp == 0x3164 || cp == 0xFEFF || cp == 0xFFA0)
        return true;
    if (cp >= 0x2000 && cp <= 0x200F) return true;     // spaces, zero-width characters, marks
    if (cp == 0x202F || cp == 0x205F) return true;     // narrow and medium spaces
    if (cp >= 0x2060 && cp <= 0x206F) return true;     // word joiner, invisible operators, deprecated formats
    if (cp >= 0xFE00 && cp <= 0xFE0F) return true;     // variation selectors
    if (cp >= 0xE000 && cp <= 0xF8FF) return true;     // private use
    if (cp >= 0xE0000 && cp <= 0xE01EF) return true;   // tags, variation selectors supplement
    if (cp >= 0xF0000) return true;                    // supplementary private use
    return false;
}

}  // namespace

// Empty text counts as blank, because the loop finds nothing visible.
bool IsBlank(std::string_view text) {
    uint32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t n = Decode(text, i, cp);
        if (n == 0) return false;
        if (!IsSpaceOrInvisible(cp)) return false;
        i += n;
    }
    return true;
}

std::string VisibleFold(std::string_view text) {
    std::string out;
    uint32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t n = Decode(text, i, cp);
        // A malformed byte is copied as it is and the loop moves on by one, so it always ends.
        if (n == 0) n = 1;
        else if (IsSpaceOrInvisible(cp)) {
            i += n;
            continue;
        }
        for (size_t k = 0; k < n; ++k) {
            char ch = text[i + k];
            // Working bytewise is enough, as the bytes of a multi-byte character are all 0x80 or
            // above and never fall in A to Z.
            out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
        }
        i += n;
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    uint32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t n = Decode(text, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

size_t CodePointCount(std::string_view text) {
    size_t count = 0;
    // Counts the bytes that start a character: C3 A9 is one code point because A9 is a
    // continuation byte.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

bool HasControlOrBidi(std::string_view text) {
    uint32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t n = Decode(text, i, cp);
        if (n == 0) return true;
        i += n;
        // The test is on code points, not bytes: 0x85 is a control as a code point, but also the
        // second byte of U+00C5 (C3 85).
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
        if (cp == 0x061C || cp == 0x200E || cp == 0x200F) return true;            // marks
        if (cp >= 0x202A && cp <= 0x202E) return true;                            // embeddings, overrides
        if (cp >= 0x2066 && cp <= 0x2069) return true;                            // isolates
        if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return true;            // separators, BOM
    }
    return false;
}

std::string NormalizeDeviceId(std::string_view text) {
    if (text.size() != 32) return {};
    std::string out(text);
    for (char& c : out) {
        // Lowering the digits gives both spellings of an id the same string, so they compare
        // equal.
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
    }
    return out;
}

std::string CookieValue(const std::string& header, const std::string& name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        size_t start = part.find_first_not_of(' ');
        // Matching from the first non-space through the '=' keeps "xsid=1" and "sid2=1" from
        // answering for "sid". The first match wins, and its value may itself contain '='.
        if (start != std::string::npos && part.compare(start, name.size() + 1, name + "=") == 0)
            return part.substr(start + name.size() + 1);
        pos = end + 1;
    }
    return "";
}

}  // namespace korvish::http
