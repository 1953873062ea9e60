#pragma once
// Checks on text that players type (aliases) and on ids devices present.
#include <string>
#include <string_view>

namespace korvish::http {

bool IsValidUtf8(std::string_view text);
// Number of code points; the text must be valid UTF-8.
size_t CodePointCount(std::string_view text);
// True when the text holds a C0/C1 control, DEL, or a bidi override/isolate/mark character:
// those let one player's name reorder or hide the text around it on another player's screen.
bool HasControlOrBidi(std::string_view utf8);
// True when the text shows nothing: every code point is a space or an invisible character
// (zero-width and joiners, fillers, no-break and ideographic spaces, soft hyphen, variation
// selectors, tag and private-use characters). The text must be valid UTF-8.
bool IsBlank(std::string_view utf8);
// The text as a reader sees it, for comparing names: spaces and invisible characters dropped,
// ASCII letters in lower case.
std::string VisibleFold(std::string_view utf8);
// A device credential: exactly 32 hex digits. Returns it in lower case, or "" when invalid.
std::string NormalizeDeviceId(std::string_view text);
// The value of cookie `name` in a Cookie header; empty when absent.
std::string CookieValue(const std::string& header, const std::string& name);

}  // namespace korvish::http
