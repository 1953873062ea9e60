#pragma once
// The back end's date-and-time texts, read apart from the web client so the reading can be
// exercised on bytes alone.
#include <cstdint>
#include <string>

namespace backend {

// Wall-clock time in microseconds since the epoch, and durations in microseconds.
using WallMicros = int64_t;

// Parses the back end's "date time" text (YYYY-MM-DD or YYYY/MM/DD, then HH:MM[:SS]) as local
// time; false when it is not such a text.
bool ParseLocalDateTime(const std::string& text, WallMicros& out);

}  // namespace backend
