#pragma once
// Engine-internal diagnostics: one plain line to standard error, ordinary or error.
#include <string_view>

namespace platform::diag {
void Line(std::string_view text);
void Error(std::string_view text);
}  // namespace platform::diag
