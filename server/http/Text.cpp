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
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return 0;
    if (i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = b(i + k);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return len;
}
}  // namespace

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
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
    }
    return out;
}

}  // namespace korvish::http
