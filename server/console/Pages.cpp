// The console's reads: one handler per page, each a few store calls turned into JSON.
#include <chrono>

#include "rules/MatchMove.h"
#include "rules/MatchState.h"
#include "server/console/ConsoleApi.h"
#include "server/util/Time.h"

namespace korvish::console {

namespace {

// Shared by the search and the player page, so a field added here appears in both. Owned designs
// are reduced to their avatar ids.
Json UserJson(const store::User& u) {
    Json wins = Json::array(), designs = Json::array();
    for (const auto& w : u.cityWins) wins.push_back({{"cityId", w.cityId}, {"wins", w.wins}});
    for (const auto& d : u.owned) designs.push_back(d.avatarId);
    return {{"userId", u.userId},       {"alias", u.alias},   {"coins", u.coins},     {"avatarId", u.avatarId},
            {"matchCount", u.matchCount}, {"xp", u.xp},       {"status", u.status},   {"referred", u.introduced},
            {"created", u.date},         {"cityWins", wins}, {"designs", designs}};
}

// The summary row for every match list and for the single match; the moves are not in it, as they
// come from the separate match record.
Json MatchJson(const store::Match& m) {
    return {{"matchId", m.matchId}, {"cityId", m.cityId},     {"startTime", m.startTime}, {"user1", m.userId1},
            {"user2", m.userId2},   {"finished", m.finished}, {"winner", m.winner}};
}

// The record's moves replayed by the rules library: the position after each move, as 36 digits
// (0 empty, 1 White, 2 Black), up to the first move the rules refuse.
Json ReplayJson(const Json& record) {
    Json out = {{"boards", Json::array()}, {"valid", true}};
    // A record without a move list returns early and has no "final" key, unlike one that fails at
    // a later move.
    if (!record.is_object() || !record.contains("Moves") || !record["Moves"].is_array()) {
        out["valid"] = false;
        return out;
    }
    // The replay starts from a default state and asks that state whose turn it is, so a side named
    // in the record plays no part. If the third of five moves is refused, "boards" holds two
    // positions, "valid" is false and the last two moves are not tried.
    AI_Korvish::MatchState state;
    for (const auto& m : record["Moves"]) {
        AI_Korvish::MatchMove move;
        // at() throws on a missing key or a move that is not an object, and get() on a wrong type.
        // Catching these here turns a damaged record into "valid": false and keeps the boards
        // already replayed.
        try {
            move.row = m.at("Row").get<int>();
            move.column = m.at("Column").get<int>();
            move.quadrant = m.at("Quadrant").get<std::string>();
            move.angle = m.at("Angle").get<int>();
        } catch (const std::exception&) {
            out["valid"] = false;
            break;
        }
        if (state.Play(state.toMove(), move) != AI_Korvish::MoveCheck::Ok) {
            out["valid"] = false;
            break;
        }
        out["boards"].push_back(state.Digits());
    }
    out["final"] = state.Digits();
    return out;
}

}  // namespace

// Being a GET, this passes the gate on the cookie alone, so a reloaded page can get back the CSRF
// token it needs for its changes.
http::Response ConsoleApi::Session(const Call& call) {
    return JsonReply({{"operator", call.session.operatorName}, {"csrf", call.session.csrf},
                      {"expires", call.session.expires}});
}

http::Response ConsoleApi::Players(const Call& call) {
    const std::string* q = call.query.Find("q");
    if (!q || q->empty()) return ErrorReply(400, "search by number or alias: q=TEXT");
    Json list = Json::array();
    // Text that is a number is tried as a player number and as an alias: "42" can list player 42
    // first and then the players whose alias matches.
    if (auto id = http::ParseInt32(*q))
        if (auto u = store.GetUser(*id)) list.push_back(UserJson(*u));
    // The player found by number can only be at the front, so comparing with list[0] is enough to
    // keep that player from being listed twice.
    for (const auto& u : store.UsersByAlias(*q, 50))
        if (list.empty() || list[0]["userId"] != u.userId) list.push_back(UserJson(u));
    return JsonReply({{"players", list}});
}

http::Response ConsoleApi::Player(const Call& call) {
    auto id = call.QueryInt("id");
    if (!id) return ErrorReply(400, "id=NUMBER");
    auto u = store.GetUser(*id);
    if (!u) return ErrorReply(404, "no player " + std::to_string(*id));
    Json ledger = Json::array();
    // The running balance is summed in the order the store returns the entries: amounts 100, -30
    // and 50 show balances 100, 70 and 120. Any change to that order changes every row's balance.
    int64_t balance = 0;
    for (const auto& e : store.Ledger(*id)) {
        balance += e.amount;
        Json row = {{"id", e.id}, {"at", util::LocalDateTime(e.at)}, {"reason", e.reason}, {"amount", e.amount},
                    {"balance", balance}};
        // The key is left out, not set to null, for an entry that belongs to no match.
        if (e.matchId) row["matchId"] = *e.matchId;
        ledger.push_back(row);
    }
    Json matches = Json::array();
    for (const auto& m : store.RecentMatches(*id, call.now, 50)) matches.push_back(MatchJson(m));
    return JsonReply({{"player", UserJson(*u)}, {"ledger", ledger}, {"matches", matches}});
}

http::Response ConsoleApi::Matches(const Call& call) {
    // A missing or malformed user becomes 0 and is no error here, whereas the player page answers
    // 400 for a bad id.
    int32_t user = call.QueryInt("user").value_or(0);
    int64_t before = call.now;
    if (const std::string* b = call.query.Find("before")) {
        // stoll throws both for text that starts with no number and for one too large for 64 bits;
        // either way the client gets a 400, and without the parameter the list ends at the
        // present.
        try {
            before = std::stoll(*b);
        } catch (...) {
            return ErrorReply(400, "before=UNIX_SECONDS");
        }
    }
    Json list = Json::array();
    for (const auto& m : store.RecentMatches(user, before, 100)) list.push_back(MatchJson(m));
    return JsonReply({{"matches", list}});
}

http::Response ConsoleApi::MatchOne(const Call& call) {
    auto id = call.QueryInt("id");
    if (!id) return ErrorReply(400, "id=NUMBER");
    auto m = store.GetMatch(*id);
    if (!m) return ErrorReply(404, "no match " + std::to_string(*id));
    // "record" stays null, and "replay" is absent, both when no record is stored and when its text
    // is not valid JSON; the match itself is still shown.
    Json out = {{"match", MatchJson(*m)}, {"record", nullptr}};
    if (auto text = store.MatchRecordOf(*id)) {
        Json record = Json::parse(*text, nullptr, false);
        if (!record.is_discarded()) {
            // The replay must be built before the next line moves the record away.
            out["replay"] = ReplayJson(record);
            out["record"] = std::move(record);
        }
    }
    return JsonReply(out);
}

http::Response ConsoleApi::Economy(const Call& call) {
    auto [coins, ledger] = store.CoinTotals();
    // Integer division drops the part of the day gone by, giving midnight UTC: 1000000 / 86400 is
    // 11, and 11 * 86400 is 950400.
    const int64_t today = call.now / 86400 * 86400;
    // Starting 13 days before today's midnight gives 14 calendar days with today. The half day
    // added before conversion keeps a day stamped at midnight UTC on its own date: five hours
    // behind UTC, midnight would read as 19:00 the day before, noon as 07:00 the same day.
    Json days = Json::array();
    for (const auto& d : store.LedgerByDay(today - 13 * 86400))
        days.push_back({{"day", util::LocalDate(d.day + 43200)}, {"reason", d.reason}, {"created", d.created},
                        {"destroyed", d.destroyed}});
    Json earners = Json::array();
    for (const auto& e : store.TopEarners(today, 10))
        earners.push_back({{"userId", e.userId}, {"alias", e.alias}, {"earned", e.earned}});
    // A week of draws between the same two players (two or more) and of rewarded referrals.
    const int64_t week = call.now - 7 * 86400;
    // The week is a rolling 168 hours back from this request, not aligned to midnight as the
    // figures above are.
    Json pairs = Json::array();
    for (const auto& p : store.DrawPairs(week, 2, 50))
        pairs.push_back({{"userA", p.userA}, {"userB", p.userB}, {"draws", p.draws}, {"feeBack", p.feeBack},
                         {"coins", p.coins}});
    Json referrals = Json::array();
    for (const auto& r : store.Referrals(week, 50))
        referrals.push_back({{"referrer", r.referrer}, {"referred", r.referred}, {"coins", r.coins},
                             {"at", util::LocalDateTime(r.at)}, {"drawsTogether", r.drawsTogether}});
    // "balanced" holds only when the two totals are exactly equal, so a difference of one coin
    // shows as false.
    return JsonReply({{"coins", coins}, {"ledger", ledger}, {"balanced", coins == ledger}, {"days", days},
                      {"earnersToday", earners}, {"drawPairs", pairs}, {"referrals", referrals}});
}

http::Response ConsoleApi::Settings(const Call&) {
    Json cities = Json::array(), configs = Json::array(), campaigns = Json::array();
    for (const auto& c : store.Cities())
        cities.push_back({{"cityId", c.cityId}, {"name", c.name}, {"fee", c.entryFee}, {"prize", c.prize}});
    for (const auto& c : store.Configs()) configs.push_back({{"key", c.key}, {"value", c.value}});
    for (const auto& c : store.Campaigns())
        campaigns.push_back({{"id", c.id}, {"title", c.title}, {"description", c.description}, {"url", c.url}});
    return JsonReply({{"cities", cities}, {"configs", configs}, {"campaigns", campaigns}});
}

http::Response ConsoleApi::Live(const Call& call) {
    // Every optional figure starts as null and is replaced only if its source is set; calling an
    // empty std::function would throw.
    Json out = {{"openRooms", nullptr}, {"devicesInRooms", nullptr}, {"requestsPerSecond", nullptr}};
    if (live.openRooms) out["openRooms"] = live.openRooms();
    if (live.devicesInRooms) out["devicesInRooms"] = live.devicesInRooms();
    out["matchesInProgress"] = store.OpenMatchCount(call.now - 3600);
    if (live.requestsServed) {
        // The rate since the previous look (or since the start), at least one second wide.
        uint64_t count = live.requestsServed();
        // A steady clock, because a correction of the wall clock between two looks could make the
        // interval negative or far too long.
        int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
        // The baseline is shared by all operators looking at the page, so reading and moving it
        // happen under one lock.
        std::lock_guard lock(rateMutex);
        if (lastAtMs == 0) lastAtMs = nowMs - 1000;
        // With a baseline of 500 requests at 10000 ms, a look at 10400 ms that counts 520 gives 20
        // / 1.0 = 20 and leaves the baseline alone; one at 12000 ms that counts 600 gives 100 /
        // 2.0 = 50 and moves it.
        double seconds = std::max<int64_t>(nowMs - lastAtMs, 1000) / 1000.0;
        out["requestsPerSecond"] = static_cast<double>(count - lastCount) / seconds;
        if (nowMs - lastAtMs >= 1000) {
            lastCount = count;
            lastAtMs = nowMs;
        }
    }
    return JsonReply(out);
}

// The times go out as text in the server's local time, so the page cannot tell their zone from the
// answer.
http::Response ConsoleApi::Audit(const Call&) {
    Json list = Json::array();
    for (const auto& e : store.AuditLog(100))
        list.push_back({{"id", e.id}, {"operator", e.operatorName}, {"action", e.action}, {"detail", e.detail},
                        {"at", util::LocalDateTime(e.at)}});
    return JsonReply({{"audit", list}});
}

}  // namespace korvish::console
