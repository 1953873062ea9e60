#pragma once
// Query strings of API requests: "a=1&b=x%20y". Values are percent-decoded; '+' is a space as in
// form encoding. A malformed escape, a duplicate key or an empty key makes the whole query invalid
// so that a handler never guesses which of two values the client meant.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvish::http {

class Query {
public:
    // Parses `text` (without the leading '?'). Returns nullopt with `error` set when malformed.
    static std::optional<Query> Parse(std::string_view text, std::string* error = nullptr);

    const std::string* Find(std::string_view key) const;
    bool Has(std::string_view key) const { return Find(key) != nullptr; }
    const std::vector<std::pair<std::string, std::string>>& Items() const { return items; }

private:
    std::vector<std::pair<std::string, std::string>> items;
};

// Percent-decodes `in`; false on a truncated or non-hex escape.
bool PercentDecode(std::string_view in, std::string& out, bool plusIsSpace);

// A decimal int32 with optional sign, surrounded by optional ASCII spaces (one client sends a
// key piece with a trailing space, so the value arrives as " 66").
std::optional<int32_t> ParseInt32(std::string_view text);

}  // namespace korvish::http
