/*
 * Turns events into JSON and back, and judges the back end's reply. ReadQueueText splits the
 * file's text into lines and passes each parsed line to FromJson, which accepts what ToJson
 * writes. Bad input is reported through return values and a count, since parsing runs with
 * exceptions turned off.
 */
#include "lobby/AnalyticsRecords.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace lobby {

using nlohmann::json;

namespace {
// A JSON whole number that fits an int64; none for a fraction, a text or a number beyond the range.
std::optional<int64_t> WholeInt64(const json& v) {
  // The unsigned case must come first, because is_number_integer is also true for unsigned values.
  // The parser stores non-negative whole numbers as unsigned, so 9223372036854775808, one above
  // the int64 maximum, is refused here instead of wrapping to a negative number.
  if (v.is_number_unsigned()) {
    const auto n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(n);
    return std::nullopt;
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}
}  // namespace

json ToJson(const AnalyticsEvent& e) {
  json params = json::array();
  for (const AnalyticsParameter& p : e.parameters) {
    // The key carries the type: a number goes under "int" and a string under "text", which is how
    // FromJson knows what to restore.
    if (const int64_t* i = std::get_if<int64_t>(&p.value))
      params.push_back({{"name", p.name}, {"int", *i}});
    else
      params.push_back({{"name", p.name}, {"text", std::get<std::string>(p.value)}});
  }
  return {{"id", e.id}, {"name", e.name}, {"time", e.time}, {"params", params}};
}

bool FromJson(const json& j, AnalyticsEvent& out) {
  if (!j.is_object()) return false;
  auto id = j.find("id");
  auto name = j.find("name");
  auto params = j.find("params");
  if (id == j.end() || !id->is_string() || name == j.end() || !name->is_string()) return false;
  // The event is built in a local and moved to `out` at the end, so a refused record leaves the
  // caller's event untouched. A missing time stays 0 and missing params mean none.
  AnalyticsEvent e;
  e.id = id->get<std::string>();
  e.name = name->get<std::string>();
  if (auto t = j.find("time"); t != j.end() && t->is_number()) {
    std::optional<int64_t> time = WholeInt64(*t);
    if (!time) return false;
    e.time = *time;
  }
  if (params != j.end()) {
    if (!params->is_array()) return false;
    for (const json& p : *params) {
      if (!p.is_object()) return false;
      auto pname = p.find("name");
      if (pname == p.end() || !pname->is_string()) return false;
      AnalyticsParameter ap{pname->get<std::string>(), int64_t{0}};
      auto i = p.find("int");
      auto text = p.find("text");
      if (i != p.end() && i->is_number()) {
        std::optional<int64_t> n = WholeInt64(*i);
        if (!n) return false;
        ap.value = *n;
      } else if (text != p.end() && text->is_string()) {
        ap.value = text->get<std::string>();
      } else {
        return false;
      }
      e.parameters.push_back(std::move(ap));
    }
  }
  out = std::move(e);
  return true;
}

std::vector<AnalyticsEvent> ReadQueueText(std::string_view text, int& damaged) {
  std::vector<AnalyticsEvent> events;
  damaged = 0;
  size_t start = 0;
  while (start < text.size()) {
    // A last line without '\n' still counts: its end becomes the text's size, and start then
    // passes it and ends the loop.
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    AnalyticsEvent e;
    json j = json::parse(line, nullptr, false);
    if (!j.is_discarded() && FromJson(j, e))
      events.push_back(std::move(e));
    else
      ++damaged;
  }
  return events;
}

bool UploadAccepted(std::string_view body) {
  json reply = json::parse(body, nullptr, false);
  // A body that does not parse gives a discarded value, which is not an object, so it is refused
  // here too.
  if (!reply.is_object()) return false;
  auto code = reply.find("code");
  if (code == reply.end()) return false;
  std::optional<int64_t> n = WholeInt64(*code);
  return n && *n == 200;
}

}  // namespace lobby
