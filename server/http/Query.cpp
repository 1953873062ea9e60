/*
 * Splits a query string at '&' and '=', decodes both sides and keeps the pairs in the order sent.
 * Parse checks new keys with Find before storing them, so a finished Query holds distinct,
 * non-empty keys. ParseInt32 separately turns a value into a number.
 */
#include "server/http/Query.h"

#include <charconv>

namespace korvish::http {

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

bool PercentDecode(std::string_view in, std::string& out, bool plusIsSpace) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Both digits must exist: "%41" passes with 2 < 3, while "a%4" fails with 3 >= 3.
            if (i + 2 >= in.size()) return false;
            int hi = HexValue(in[i + 1]);
            int lo = HexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return true;
}

std::optional<Query> Query::Parse(std::string_view text, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<Query> {
        if (error) *error = why;
        return std::nullopt;
    };
    Query q;
    size_t pos = 0;
    // Uses <= so that empty text and the end after a trailing '&' yield one empty piece, which
    // ends the loop.
    while (pos <= text.size()) {
        size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) amp = text.size();
        std::string_view piece = text.substr(pos, amp - pos);
        pos = amp + 1;
        if (piece.empty()) {
            if (amp == text.size()) break;
            continue;  // "a=1&&b=2" and a trailing '&' are harmless
        }
        size_t eq = piece.find('=');
        std::string_view rawKey = piece.substr(0, eq);
        // Without '=', the whole piece is the key and the value is empty. Only the first '='
        // splits: "a=b=c" gives "b=c".
        std::string_view rawValue = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
        std::string key, value;
        if (!PercentDecode(rawKey, key, true) || !PercentDecode(rawValue, value, true))
            return fail("malformed percent escape in query");
        if (key.empty()) return fail("empty key in query");
        // Compared after decoding, so "a=1&%61=2" is a duplicate too.
        if (q.Find(key)) return fail("duplicate key in query");
        q.items.emplace_back(std::move(key), std::move(value));
        if (amp == text.size()) break;
    }
    return q;
}

// The pointer leads into this Query's items and must not outlive it.
const std::string* Query::Find(std::string_view key) const {
    for (const auto& [k, v] : items)
        if (k == key) return &v;
    return nullptr;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') {
        text.remove_prefix(1);
        // from_chars accepts '-' but not '+', so the plus is removed by hand; without this test
        // "+-5" would pass as -5.
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses overflow, such as 2147483648, and leftover text, as in "12x".
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace korvish::http
