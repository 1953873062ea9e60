#pragma once
// The analytics queue's records: one event as a line of its file and in an upload batch, and the
// back end's answer to an upload. Pure readers and writers, no I/O.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lobby {

struct AnalyticsParameter {
  std::string name;
  std::variant<int64_t, std::string> value;
};

struct AnalyticsEvent {
  std::string id;    // 32 hex digits
  std::string name;
  std::vector<AnalyticsParameter> parameters;
  int64_t time = 0;  // wall clock, microseconds since the epoch
};

nlohmann::json ToJson(const AnalyticsEvent& e);
// False when `j` is not an event of this shape, including a number that does not fit an int64
// (a damaged line is then dropped with a log line).
bool FromJson(const nlohmann::json& j, AnalyticsEvent& out);

// The events of a queue file's text, one JSON object per line; `damaged` counts the lines
// that were not events.
std::vector<AnalyticsEvent> ReadQueueText(std::string_view text, int& damaged);

// True only for a JSON object whose "code" is the whole number 200; any other body, a code of
// another kind ("200", null, 200.5) or a number out of range is a refused upload.
bool UploadAccepted(std::string_view body);

}  // namespace lobby
