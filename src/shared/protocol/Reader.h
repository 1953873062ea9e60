#pragma once
// Strict member reads on a parsed JSON object, shared by the message readers. Each Read* fails
// (returns false and sets the reason once) on a missing required member, a wrong type or a value
// outside its bounds; optional members keep the caller's default when absent.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace korvish::protocol::detail {

using json = nlohmann::json;

// Valid text: 1..maxChars code points (the parser has already checked the UTF-8), no control
// characters.
bool PrintableText(const std::string& text, size_t minChars, size_t maxChars);

// Deepest nesting of arrays and objects in a JSON text, counted without parsing; strings are
// skipped. Lets a reader refuse deep nesting before the parser builds it.
size_t NestingDepth(std::string_view text);

// Parses one frame: a JSON object within `maxBytes` and `maxDepth`. On failure sets `error`.
bool ParseObject(std::string_view frame, size_t maxBytes, size_t maxDepth, json& out, std::string& error);

class Reader {
public:
    explicit Reader(const json& object) : object(object) {}

    bool Int(const char* key, int64_t& out, int64_t min, int64_t max, bool required);
    bool Bool(const char* key, bool& out, bool required);
    bool Text(const char* key, std::string& out, size_t minChars, size_t maxChars, bool required);
    // An object of text values: at most maxEntries, keys 1..maxKeyChars, values 0..maxValueChars.
    bool TextMap(const char* key, std::map<std::string, std::string>& out, size_t maxEntries, size_t maxKeyChars,
                 size_t maxValueChars, bool required);
    bool TextList(const char* key, std::vector<std::string>& out, size_t maxEntries, size_t maxChars, bool required);
    bool Array(const char* key, json& out, size_t maxEntries, bool required);

    bool Fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }
    const std::string& Error() const { return error; }

private:
    const json* Find(const char* key, bool required);

    const json& object;
    std::string error;
};

// Reads the optional "id" of a request: an integer. Returns false on a wrong type.
bool ReadId(const json& object, std::optional<int64_t>& id);

}  // namespace korvish::protocol::detail
