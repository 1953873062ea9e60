/*
 * Checks and parses a frame, then reads single members out of it with their types and limits
 * enforced. ParseObject runs first and yields the object that a Reader refers to; the Reader's
 * methods look a member up through Find, test it and copy it out. Failures are told by a false
 * result and a text, and the Reader keeps the first one. The text checks count on the parser
 * having refused broken UTF-8.
 */
#include "shared/protocol/Reader.h"

#include <optional>

namespace korvish::protocol::detail {

namespace {

// Counts the bytes that do not continue a UTF-8 character, those not of the form 10xxxxxx. "é" is
// the two bytes C3 A9 and counts as 1.
size_t CodePoints(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

// Limits are in characters, not bytes, so 20 accented letters fit a limit of 20. Tabs and line
// breaks are refused along with the other bytes below 0x20; bytes of multi-byte characters are
// 0x80 or more and pass.
bool PrintableText(const std::string& text, size_t minChars, size_t maxChars) {
    size_t n = CodePoints(text);
    if (n < minChars || n > maxChars) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// Counts brackets without matching their kinds, as malformed text is left to the parser. {"a":[1]}
// gives 2, and {"a":"["} gives 1 because the bracket is inside a string.
size_t NestingDepth(std::string_view text) {
    size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        // The depth > 0 test keeps a stray closing bracket from wrapping the unsigned depth round
        // to a huge value.
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return deepest;
}

// Cheap checks come first: size, then depth, then the parse. A frame of exactly maxBytes is
// accepted. After a failed parse, or a value that is not an object, `out` has been overwritten and
// must not be used.
bool ParseObject(std::string_view frame, size_t maxBytes, size_t maxDepth, json& out, std::string& error) {
    if (frame.size() > maxBytes) {
        error = "message larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    if (NestingDepth(frame) > maxDepth) {
        error = "message nested deeper than " + std::to_string(maxDepth) + " levels";
        return false;
    }
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value, tested
    // next.
    out = json::parse(frame.begin(), frame.end(), nullptr, false);
    if (out.is_discarded()) {
        error = "message is not valid JSON";
        return false;
    }
    if (!out.is_object()) {
        error = "message must be a JSON object";
        return false;
    }
    return true;
}

// Sets a reason only for a required member, which lets callers answer an absent one with
// `!required`: true with `out` untouched if optional, false if required. The pointer leads into
// the object, so that must stay alive and unchanged while it is used.
const json* Reader::Find(const char* key, bool required) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required) Fail(std::string("missing member ") + key);
        return nullptr;
    }
    return &*it;
}

bool Reader::Int(const char* key, int64_t& out, int64_t min, int64_t max, bool required) {
    const json* v = Find(key, required);
    if (!v) return !required;
    // Stays empty for a number above INT64_MAX, so 9223372036854775808 gets the range error below
    // instead of wrapping to a negative value that might pass.
    std::optional<int64_t> n;
    if (v->is_number_integer()) {
        if (v->is_number_unsigned()) {
            uint64_t u = v->get<uint64_t>();
            if (u <= static_cast<uint64_t>(INT64_MAX)) n = static_cast<int64_t>(u);
        } else {
            n = v->get<int64_t>();
        }
    }
    // Goes by the JSON type, not the value: 1.0 is stored as floating point and is refused.
    if (!v->is_number_integer()) return Fail(std::string(key) + " must be a whole number");
    if (!n || *n < min || *n > max)
        return Fail(std::string(key) + " must be from " + std::to_string(min) + " to " + std::to_string(max));
    out = *n;
    return true;
}

bool Reader::Bool(const char* key, bool& out, bool required) {
    const json* v = Find(key, required);
    if (!v) return !required;
    if (!v->is_boolean()) return Fail(std::string(key) + " must be true or false");
    out = v->get<bool>();
    return true;
}

bool Reader::Text(const char* key, std::string& out, size_t minChars, size_t maxChars, bool required) {
    const json* v = Find(key, required);
    if (!v) return !required;
    if (!v->is_string()) return Fail(std::string(key) + " must be text");
    const auto& s = v->get_ref<const std::string&>();
    if (!PrintableText(s, minChars, maxChars))
        return Fail(std::string(key) + " must be " + std::to_string(minChars) + " to " + std::to_string(maxChars) +
                    " printable characters");
    out = s;
    return true;
}

bool Reader::TextMap(const char* key, std::map<std::string, std::string>& out, size_t maxEntries, size_t maxKeyChars,
                     size_t maxValueChars, bool required) {
    const json* v = Find(key, required);
    if (!v) return !required;
    if (!v->is_object()) return Fail(std::string(key) + " must be an object of texts");
    if (v->size() > maxEntries) return Fail(std::string(key) + " has more than " + std::to_string(maxEntries) + " entries");
    // Filled aside and moved to `out` at the end, so a bad entry halfway leaves the caller's map
    // as it was.
    std::map<std::string, std::string> read;
    for (auto it = v->begin(); it != v->end(); ++it) {
        if (!PrintableText(it.key(), 1, maxKeyChars))
            return Fail(std::string(key) + " keys must be 1 to " + std::to_string(maxKeyChars) + " printable characters");
        if (!it.value().is_string()) return Fail(std::string(key) + " values must be text");
        const auto& s = it.value().get_ref<const std::string&>();
        if (!PrintableText(s, 0, maxValueChars))
            return Fail(std::string(key) + " values must be at most " + std::to_string(maxValueChars) +
                        " printable characters");
        read.emplace(it.key(), s);
    }
    out = std::move(read);
    return true;
}

bool Reader::TextList(const char* key, std::vector<std::string>& out, size_t maxEntries, size_t maxChars,
                      bool required) {
    const json* v = Find(key, required);
    if (!v) return !required;
    if (!v->is_array()) return Fail(std::string(key) + " must be an array of texts");
    if (v->size() > maxEntries) return Fail(std::string(key) + " has more than " + std::to_string(maxEntries) + " entries");
    std::vector<std::string> read;
    for (const auto& e : *v) {
        // The type test must precede get_ref, which throws on a value that is not a string. Unlike
        // the values of a TextMap, entries may not be empty.
        if (!e.is_string() || !PrintableText(e.get_ref<const std::string&>(), 1, maxChars))
            return Fail(std::string(key) + " entries must be 1 to " + std::to_string(maxChars) + " printable characters");
        read.push_back(e.get<std::string>());
    }
    out = std::move(read);
    return true;
}

// Checks the count but not the entries, whose types are left to the caller.
bool Reader::Array(const char* key, json& out, size_t maxEntries, bool required) {
    const json* v = Find(key, required);
    if (!v) return !required;
    if (!v->is_array()) return Fail(std::string(key) + " must be an array");
    if (v->size() > maxEntries) return Fail(std::string(key) + " has more than " + std::to_string(maxEntries) + " entries");
    out = *v;
    return true;
}

// An absent id is a success and leaves `id` as it was; a null one is a failure, as it is not an
// integer. Negative ids are accepted, and those above INT64_MAX are refused because they would not
// fit.
bool ReadId(const json& object, std::optional<int64_t>& id) {
    auto it = object.find("id");
    if (it == object.end()) return true;
    if (!it->is_number_integer()) return false;
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    id = it->get<int64_t>();
    return true;
}

}  // namespace korvish::protocol::detail
