// The analytics batch reader: ids are the game's own random 32-hex-digit ids, names and parameter
// names are plain identifiers, every parameter holds an integer or a short text.
#include "server/api/AnalyticsBatch.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace korvish::api {

namespace {

constexpr size_t kMaxParams = 16;
constexpr size_t kMaxName = 64;
constexpr size_t kMaxText = 256;

bool IsEventId(const std::string& s) {
    if (s.size() != 32) return false;
    for (char ch : s)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    return true;
}

bool IsName(const std::string& s) {
    if (s.empty() || s.size() > kMaxName) return false;
    for (char ch : s)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'))
            return false;
    return true;
}

// A JSON integer that fits int64, or nothing: the reader takes 2^64 - 1 as an unsigned number,
// which must not come out as -1.
std::optional<int64_t> WholeNumber(const nlohmann::json& j) {
    if (j.is_number_unsigned()) {
        auto v = j.get<uint64_t>();
        if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (j.is_number_integer()) return j.get<int64_t>();
    return std::nullopt;
}

// One event, or the reason it is refused. Parameters are kept as the game sent them, in order,
// each a name with an integer or a text.
std::optional<store::AnalyticsEvent> ReadEvent(const nlohmann::json& j, std::string& why) {
    if (!j.is_object()) return why = "an event is not an object", std::nullopt;
    store::AnalyticsEvent e;
    auto id = j.find("id");
    if (id == j.end() || !id->is_string() || !IsEventId(*id)) return why = "an event id is not 32 hex digits", std::nullopt;
    e.id = id->get<std::string>();
    auto name = j.find("name");
    if (name == j.end() || !name->is_string() || !IsName(*name)) return why = "an event name is missing or malformed", std::nullopt;
    e.name = name->get<std::string>();
    if (auto t = j.find("time"); t != j.end()) {
        auto time = WholeNumber(*t);
        if (!time) return why = "an event time is not a whole number of 64 bits", std::nullopt;
        e.time = *time;
    }
    nlohmann::json params = nlohmann::json::array();
    if (auto p = j.find("params"); p != j.end()) {
        if (!p->is_array() || p->size() > kMaxParams) return why = "event parameters are not a short list", std::nullopt;
        for (const auto& q : *p) {
            if (!q.is_object() || !q.contains("name") || !q["name"].is_string() || !IsName(q["name"]))
                return why = "a parameter name is missing or malformed", std::nullopt;
            std::string pname = q["name"];
            if (q.contains("int") && q["int"].is_number()) {
                auto v = WholeNumber(q["int"]);
                if (!v) return why = "parameter " + pname + " is not a whole number of 64 bits", std::nullopt;
                if (pname == "user_id") {
                    if (*v < INT32_MIN || *v > INT32_MAX) return why = "user_id is not a player number", std::nullopt;
                    e.userId = *v;
                }
                params.push_back({{"name", pname}, {"int", *v}});
            } else if (q.contains("text") && q["text"].is_string() && q["text"].get<std::string>().size() <= kMaxText) {
                params.push_back({{"name", pname}, {"text", q["text"]}});
            } else {
                return why = "parameter " + pname + " has neither an integer nor a short text", std::nullopt;
            }
        }
    }
    e.params = params.dump();
    return e;
}

}  // namespace

bool ParseAnalyticsBatch(std::string_view text, std::vector<store::AnalyticsEvent>& out, std::string& why) {
    out.clear();
    auto batch = nlohmann::json::parse(text, nullptr, false);
    if (batch.is_discarded() || !batch.is_array()) return why = "batch is not a JSON list", false;
    if (batch.empty() || batch.size() > kMaxAnalyticsEvents)
        return why = "a batch holds 1 to " + std::to_string(kMaxAnalyticsEvents) + " events", false;
    out.reserve(batch.size());
    for (const auto& j : batch) {
        auto e = ReadEvent(j, why);
        if (!e) {
            out.clear();
            return false;
        }
        out.push_back(std::move(*e));
    }
    return true;
}

}  // namespace korvish::api
