/*
 * Turns a match record into JSON text and back. Writing fills an ordered object, so the keys come
 * out in the order they are listed here. Reading is strict about the record's main fields, where a
 * missing key or a wrong type gives no record at all, and lenient about the loading stages, which
 * read as 0 when absent.
 */
#include "server/rooms/RecordJson.h"

#include <nlohmann/json.hpp>

namespace korvish::rooms {

using json = nlohmann::ordered_json;

namespace {

json LoadingToJson(const LoadingReports& r) {
    return {{"LoadingScene", r.loadingSceneAtMs}, {"GameScene", r.gameSceneAtMs}};
}

// Records kept before the loading stages were recorded have none.
LoadingReports LoadingFromJson(const json& j, const char* side) {
    LoadingReports r;
    auto all = j.find("Loading");
    if (all == j.end() || !all->is_object()) return r;
    auto one = all->find(side);
    if (one == all->end() || !one->is_object()) return r;
    // The default is spelled int64_t because value() returns the default's type: a plain 0 would
    // squeeze milliseconds since 1970 into an int. A missing stage gives 0; one of a wrong type
    // throws into RecordFromJson's catch.
    r.loadingSceneAtMs = one->value("LoadingScene", int64_t{0});
    r.gameSceneAtMs = one->value("GameScene", int64_t{0});
    return r;
}

}  // namespace

std::string RecordToJson(const MatchRecord& r) {
    json moves = json::array();
    for (const auto& m : r.moves)
        moves.push_back({{"UserId", m.userId}, {"Row", m.row}, {"Column", m.column}, {"Quadrant", m.quadrant},
                         {"Angle", m.angle}, {"At", m.atMs}});
    json j = {{"MatchId", r.matchId}, {"Room", r.room},           {"CityId", r.city},
              {"White", r.white},     {"Black", r.black},         {"StartedAt", r.startedAtMs},
              {"Moves", moves},       {"Result", MatchOutcomeName(r.outcome)}, {"Winner", r.winner},
              {"EndedAt", r.endedAtMs},
              {"Loading", {{"White", LoadingToJson(r.whiteLoading)}, {"Black", LoadingToJson(r.blackLoading)}}}};
    // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default handler
    // would throw and lose the record.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<MatchRecord> RecordFromJson(const std::string& text) {
    // With exceptions off, malformed text yields a discarded value, which fails the object test as
    // well.
    auto j = json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    try {
        MatchRecord r;
        r.matchId = j.at("MatchId").get<int32_t>();
        r.room = j.at("Room").get<std::string>();
        r.city = j.at("CityId").get<std::string>();
        r.white = j.at("White").get<int32_t>();
        r.black = j.at("Black").get<int32_t>();
        r.startedAtMs = j.at("StartedAt").get<int64_t>();
        for (const auto& m : j.at("Moves"))
            r.moves.push_back({m.at("UserId").get<int32_t>(), m.at("Row").get<int>(), m.at("Column").get<int>(),
                               m.at("Quadrant").get<std::string>(), m.at("Angle").get<int>(), m.at("At").get<int64_t>()});
        std::string result = j.at("Result").get<std::string>();
        // A name that matches none of these leaves the outcome as MatchRecord starts it.
        for (auto o : {MatchOutcome::None, MatchOutcome::FiveInARow, MatchOutcome::Draw, MatchOutcome::TimeOut,
                       MatchOutcome::PlayerLeft})
            if (result == MatchOutcomeName(o)) r.outcome = o;
        r.winner = j.at("Winner").get<int32_t>();
        r.endedAtMs = j.at("EndedAt").get<int64_t>();
        r.whiteLoading = LoadingFromJson(j, "White");
        r.blackLoading = LoadingFromJson(j, "Black");
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace korvish::rooms
