/*
 * Forwards each line unchanged to the Log function of the same name.
 */
#include "platform/core/Diag.h"

#include "platform/system/Log.h"

namespace platform::diag {
void Line(std::string_view text) { Log::Line(text); }
void Error(std::string_view text) { Log::Error(text); }
}  // namespace platform::diag
