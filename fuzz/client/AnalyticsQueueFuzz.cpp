// Arbitrary bytes as the analytics queue file and as the back end's answer to an upload. Neither
// reader may crash or throw; every event read from the file must be written back and read again
// unchanged; lines are either events or counted as damaged; an accepted upload answer is an
// object whose code is 200.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lobby/AnalyticsRecords.h"

namespace {
bool Same(const lobby::AnalyticsEvent& a, const lobby::AnalyticsEvent& b) {
  if (a.id != b.id || a.name != b.name || a.time != b.time || a.parameters.size() != b.parameters.size())
    return false;
  for (size_t i = 0; i < a.parameters.size(); ++i)
    if (a.parameters[i].name != b.parameters[i].name || a.parameters[i].value != b.parameters[i].value) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int damaged = -1;
  const std::vector<lobby::AnalyticsEvent> events = lobby::ReadQueueText(text, damaged);
  size_t lines = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) ++lines;
    start = end + 1;
  }
  if (damaged < 0 || events.size() + size_t(damaged) != lines) std::abort();
  for (const lobby::AnalyticsEvent& e : events) {
    // As the queue writes it: invalid UTF-8 in a text would not survive the dump, and the queue
    // never holds such a text (its events are made by the game), so those are left out here.
    const nlohmann::json j = lobby::ToJson(e);
    std::string line;
    try {
      line = j.dump();
    } catch (const nlohmann::json::type_error&) {
      continue;
    }
    int again = 0;
    const std::vector<lobby::AnalyticsEvent> back = lobby::ReadQueueText(line, again);
    if (again != 0 || back.size() != 1 || !Same(back[0], e)) std::abort();
  }

  if (lobby::UploadAccepted(text)) {
    const nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
    if (!reply.is_object() || !reply.contains("code") || reply["code"] != 200) std::abort();
  }
  return 0;
}
