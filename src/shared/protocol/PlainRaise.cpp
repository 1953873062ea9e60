/*
 * Reads a simple `raise` frame in one forward pass over its bytes, with no JSON document for the
 * frame as a whole. ReadPlainRaise walks the members in whatever order they come, and a Cursor
 * holds the position that the helpers share and advance. Any doubt ends the pass with nullopt and
 * no reason, because the full reader then starts again from the whole frame. A form accepted here
 * must therefore give the same value there.
 */
#include "shared/protocol/PlainRaise.h"

#include <cstdint>

#include "shared/protocol/Reader.h"

namespace korvish::protocol::detail {

namespace {

// Views the frame without owning it, so the frame must outlive the cursor. Take and TakeWord leave
// the position alone when they fail; PlainText and Whole may already have moved it, so after their
// failure the caller gives up instead of trying another form.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text(text) {}

    bool AtEnd() const { return at == text.size(); }
    // The end reads as '\0', which no caller asks Take for, so matching stops there without a
    // bounds check. A real zero byte looks the same here, and AtEnd tells the two apart.
    char Peek() const { return at < text.size() ? text[at] : '\0'; }

    void SkipSpace() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    }

    bool Take(char c) {
        if (Peek() != c) return false;
        ++at;
        return true;
    }

    // Does not look at what follows the word: "truex" is refused later, when PlainContent finds
    // neither ']' nor ','.
    bool TakeWord(std::string_view word) {
        if (text.substr(at, word.size()) != word) return false;
        at += word.size();
        return true;
    }

    // A text of printable ASCII without escapes.
    bool PlainText(std::string_view& out) {
        if (!Take('"')) return false;
        size_t start = at;
        for (; at < text.size(); ++at) {
            auto c = static_cast<unsigned char>(text[at]);
            if (c == '"') {
                // A view into the frame, not a copy; it is good for as long as the frame's bytes
                // are.
                out = text.substr(start, at - start);
                ++at;
                return true;
            }
            // Bytes from 0x80 up are left to the full reader, whose parser checks UTF-8; a
            // backslash is left to it because the text would need decoding.
            if (c < 0x20 || c >= 0x7F || c == '\\') return false;
        }
        return false;
    }

    // A whole number as JSON writes it: an optional minus, no leading zero, no fraction or
    // exponent, at most 18 digits (so it fits and reads as a whole number everywhere); not -0.
    bool Whole(int64_t& out, bool& negative) {
        negative = Take('-');
        size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        size_t count = at - digits;
        if (count == 0 || count > 18) return false;
        if (text[digits] == '0' && (count > 1 || negative)) return false;
        char next = Peek();
        if (next == '.' || next == 'e' || next == 'E') return false;
        // With at most 18 digits the sum stays below 10^18, so neither it nor its negation can
        // overflow. For "-90" the digits give 9, then 90, and out is -90.
        int64_t v = 0;
        for (size_t k = digits; k < at; ++k) v = v * 10 + (text[k] - '0');
        out = negative ? -v : v;
        return true;
    }

private:
    std::string_view text;
    size_t at = 0;
};

// An array of plain values, written without spaces, at most `maxEntries` of them. The values get
// the JSON types the full reader gives them (non-negative numbers unsigned).
bool PlainContent(Cursor& c, json& out, size_t maxEntries) {
    if (!c.Take('[')) return false;
    out = json::array();
    if (c.Take(']')) return true;
    for (;;) {
        // Checked before reading another value, so an array of exactly maxEntries passes and one
        // more entry ends the read.
        if (out.size() == maxEntries) return false;
        std::string_view text;
        int64_t number = 0;
        bool negative = false;
        if (c.Peek() == '"') {
            if (!c.PlainText(text)) return false;
            out.push_back(std::string(text));
        } else if (c.TakeWord("true")) {
            out.push_back(true);
        } else if (c.TakeWord("false")) {
            out.push_back(false);
        } else if (c.TakeWord("null")) {
            // Whole comes last in the chain because it may consume a '-' before failing, after
            // which no other form could be tried.
            out.push_back(nullptr);
        } else if (c.Whole(number, negative)) {
            if (negative) out.push_back(number);
            else out.push_back(static_cast<uint64_t>(number));
        } else {
            return false;
        }
        if (c.Take(']')) return true;
        // After a comma the loop demands a value, so "[1,]" fails on the ']'.
        if (!c.Take(',')) return false;
    }
}

}  // namespace

std::optional<ClientMessage> ReadPlainRaise(std::string_view frame, size_t maxFrameBytes) {
    if (frame.size() > maxFrameBytes) return std::nullopt;
    Cursor c(frame);
    Raise m;
    std::optional<int64_t> id;
    // One flag for each member, so that a repeated member ends the read and the required ones can
    // be checked after the closing brace.
    bool seenOp = false, seenCode = false, seenContent = false, seenTo = false, seenId = false;
    c.SkipSpace();
    if (!c.Take('{')) return std::nullopt;
    for (;;) {
        c.SkipSpace();
        std::string_view key;
        // A key is demanded on each round, which refuses both "{}" and a comma before the closing
        // brace. A key written with escapes fails here too.
        if (!c.PlainText(key)) return std::nullopt;
        c.SkipSpace();
        if (!c.Take(':')) return std::nullopt;
        c.SkipSpace();
        std::string_view text;
        int64_t number = 0;
        bool negative = false;
        if (key == "op") {
            if (seenOp || !c.PlainText(text) || text != "raise") return std::nullopt;
            seenOp = true;
        } else if (key == "code") {
            if (seenCode || !c.Whole(number, negative) || number < 0 || number > 255) return std::nullopt;
            m.code = static_cast<int>(number);
            seenCode = true;
        } else if (key == "content") {
            if (seenContent || !PlainContent(c, m.content, kMaxContentEntries)) return std::nullopt;
            seenContent = true;
        } else if (key == "to") {
            if (seenTo || !c.PlainText(text)) return std::nullopt;
            if (text == "others") m.to = Receivers::Others;
            else if (text == "all") m.to = Receivers::All;
            else return std::nullopt;
            seenTo = true;
        } else if (key == "id") {
            if (seenId || !c.Whole(number, negative)) return std::nullopt;
            id = number;
            seenId = true;
        } else {
            return std::nullopt;  // a member this reader does not know
        }
        c.SkipSpace();
        if (c.Take('}')) break;
        if (!c.Take(',')) return std::nullopt;
    }
    c.SkipSpace();
    // Anything but white space after the object is refused. `to` and `id` may be absent: m.to then
    // keeps the value a new Raise has, and id stays empty.
    if (!c.AtEnd() || !seenOp || !seenCode || !seenContent) return std::nullopt;
    return ClientMessage{id, std::move(m)};
}

}  // namespace korvish::protocol::detail
