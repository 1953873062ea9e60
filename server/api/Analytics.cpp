// The analytics intake: the game uploads its queued events in batches, as JSON in the query
// value "batch". Each event keeps the id the game gave it, so a batch sent again after a lost
// reply is stored once.
#include <nlohmann/json.hpp>

#include "server/api/Context.h"

namespace korvish::api {

namespace {

constexpr size_t kMaxEvents = 50;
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
        if (!t->is_number_integer()) return why = "an event time is not a whole number", std::nullopt;
        e.time = t->get<int64_t>();
    }
    nlohmann::json params = nlohmann::json::array();
    if (auto p = j.find("params"); p != j.end()) {
        if (!p->is_array() || p->size() > kMaxParams) return why = "event parameters are not a short list", std::nullopt;
        for (const auto& q : *p) {
            if (!q.is_object() || !q.contains("name") || !q["name"].is_string() || !IsName(q["name"]))
                return why = "a parameter name is missing or malformed", std::nullopt;
            std::string pname = q["name"];
            if (q.contains("int") && q["int"].is_number_integer()) {
                int64_t v = q["int"].get<int64_t>();
                if (pname == "user_id") e.userId = v;
                params.push_back({{"name", pname}, {"int", v}});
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

Reply Analytics(Context& c) {
    std::optional<Reply> refusal;
    const std::string* text = c.Text("batch", refusal);
    if (!text) return *refusal;
    auto batch = nlohmann::json::parse(*text, nullptr, false);
    if (batch.is_discarded() || !batch.is_array()) return Reply::Refuse(400, "batch is not a JSON list");
    if (batch.empty() || batch.size() > kMaxEvents)
        return Reply::Refuse(400, "a batch holds 1 to " + std::to_string(kMaxEvents) + " events");
    std::vector<store::AnalyticsEvent> events;
    events.reserve(batch.size());
    for (const auto& j : batch) {
        std::string why;
        auto e = ReadEvent(j, why);
        if (!e) return Reply::Refuse(400, why);
        events.push_back(std::move(*e));
    }
    int stored = c.store().AddAnalytics(c.deviceHash, events, c.now);
    return Reply::Ok({{"received", events.size()}, {"stored", stored}});
}

}  // namespace korvish::api
