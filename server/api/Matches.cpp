// Cities, matches, rankings and the daily reward: the paths that move coins and scores.
#include <nlohmann/json.hpp>
#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>

#include "server/api/Context.h"
#include "server/api/RecordJson.h"
#include "server/util/Time.h"

namespace korvish::api {

using json = nlohmann::ordered_json;

namespace {

// Three chests: a small, a middle and a large amount.
std::vector<int32_t> DrawChests() {
    // One amount is drawn from each row with equal chance, for example 15, 40 and 100. The three
    // together come to between 80 and 225.
    static constexpr int32_t kChests[3][4] = {{10, 15, 20, 25}, {20, 30, 40, 50}, {50, 75, 100, 150}};
    // One generator per thread, because a shared one would need a lock around each draw.
    thread_local std::mt19937 rng{std::random_device{}()};
    std::vector<int32_t> out;
    for (const auto& chest : kChests) out.push_back(chest[std::uniform_int_distribution<int>(0, 3)(rng)]);
    return out;
}

}  // namespace

Reply Cities(Context& c) {
    return Reply::Ok(json(ToRecords(c.store().Cities())));
}

namespace {

// A match between two humans starts only from a room that holds exactly those two, once per
// room; both fees are taken then. Starts are taken one at a time so that a repeat finds the
// first one's number.
Reply StartHumanMatch(Context& c, int32_t user1, int32_t user2, const std::string& city) {
    static std::mutex starting;
    if (!c.services.matches) return Reply::Refuse(409, "matches between two players need the room service");
    std::lock_guard lock(starting);
    rooms::MatchRoom room = c.services.matches->FindMatchRoom(*c.deviceUser, user1, user2);
    if (!room.found) return Reply::Refuse(409, "the two players must sit together in a two-player room");
    // A room's city is fixed when the room is made (its "map"), so nobody can be charged another
    // city's fee than the one the room, or the invitation to it, named.
    if (room.map.empty()) return Reply::Refuse(409, "the room names no city: a match room is made with its \"map\"");
    if (room.map != city) return Reply::Refuse(409, "the city must be the room's map");
    if (room.matchId) {
        if (auto m = c.store().GetMatch(room.matchId)) return Reply::Ok(json(ToRecord(*m)));
    }
    store::Match m;
    auto result = c.store().StartMatch(user1, user2, city, c.now, m);
    if (!result.ok()) return FromResult(result);
    c.services.matches->BindMatch(room.room, m.matchId, city);
    return Reply::Ok(json(ToRecord(m)));
}

// A player's starts against the house are taken one at a time, each until its house sat down or
// its fee went back: a repeat (its first answer lost) waits for the first and finds its match.
std::mutex& HouseStartsOf(int32_t player) {
    static std::array<std::mutex, 64> stripes;
    return stripes[uint32_t(player) % stripes.size()];
}

// The match already started in the player's room, as its start answered it.
Reply StartedAlready(store::Store& store, int32_t matchId) {
    if (auto m = store.GetMatch(matchId)) return Reply::Ok(json(ToRecord(*m)));
    return Reply::Refuse(409, "the room's match is not known here yet; try again");
}

// The player waits alone in a two-player room of the city (its "map"), on any node; the fee is
// taken and the house, the server's computer player, sits down opposite and plays the match in
// that room. The answer comes once the house sat down; if it could not, the fee goes back and the
// answer says why.
Reply StartHouseMatch(Context& c, int32_t player, const std::string& city) {
    if (!c.services.matches) return Reply::Refuse(409, "a match against the house needs the room service");
    // Held until the house sat down (the lock travels with the seating below); released at once
    // when the start is refused or rolled back.
    auto turn = c.houseTurn ? c.houseTurn : std::make_shared<std::unique_lock<std::mutex>>(HouseStartsOf(player));
    rooms::MatchRoom room = c.services.matches->FindHouseRoom(player);
    if (!room.found) return Reply::Refuse(409, "the player must wait alone in a two-player room for the house to sit down");
    // A repeat, with its first answer lost or sent again through another node, is answered with
    // the match the house already plays there, charged once.
    if (room.matchId) return StartedAlready(c.store(), room.matchId);
    if (room.map.empty()) return Reply::Refuse(409, "the room names no city: a match room is made with its \"map\"");
    if (room.map != city) return Reply::Refuse(409, "the city must be the room's map");
    store::Match m;
    auto result = c.store().StartMatch(player, store::kHouseUserId, city, c.now, m);
    if (!result.ok()) return FromResult(result);
    auto user = c.store().GetUser(player);
    // The house sits down once the match (and its fee) is committed: a start that is rolled back
    // leaves the room waiting as it was.
    c.afterCommit.push_back([turn, &services = c.services, key = c.replayKey, room = room.room, player,
                             matchId = m.matchId, city, matchCount = user ? user->matchCount : 0,
                             now = c.now]() -> std::optional<Reply> {
        rooms::HouseSeating seating = services.matches->SeatHouse(room, player, matchId, city, matchCount);
        if (seating.seated) return std::nullopt;
        // Not seated (the player left the room, or the room's node did not answer in time, and
        // then refuses the late seating): the fee goes back, and the kept answer with it, so a
        // repeat of the request is answered afresh.
        try {
            services.store.RunUnit(std::nullopt, now, [&](store::Store& tx) {
                store::Match closed;
                std::vector<store::Refund> refunds;
                store::Result refunded = tx.RefundMatch(matchId, {player}, now, closed, refunds);
                if (!refunded.ok())
                    std::fprintf(stderr, "error: match %d against the house not refunded: %s\n", matchId,
                                 refunded.message.c_str());
                if (key) tx.ForgetKeptAnswer(*key);
                return std::string();
            });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: match %d against the house not refunded: %s\n", matchId, e.what());
            return Reply::Refuse(503, "the house could not sit down (" + seating.why +
                                          ") and the fee could not be given back yet");
        }
        // Another start of this player (through another node) seated the house meanwhile: that
        // match is the answer.
        rooms::MatchRoom again = services.matches->FindHouseRoom(player);
        if (again.found && again.matchId) return StartedAlready(services.store, again.matchId);
        return Reply::Refuse(409, "the house could not sit down: " + seating.why + "; the fee was given back");
    });
    return Reply::Ok(json(ToRecord(m)));
}

// Every match is played in a room, and it is settled only as the room's record decided it.
std::optional<Reply> CheckAgainstRecord(Context& c, int32_t matchId, int32_t winner) {
    auto m = c.store().GetMatch(matchId);
    // A void match gets the store's own refusal, whatever its record says.
    if (!m || m->voided) return std::nullopt;
    // Reports from outside the match, or naming someone else, get the store's own refusal.
    bool player = *c.deviceUser == m->userId1 || *c.deviceUser == m->userId2;
    bool known = winner == -1 || winner == m->userId1 || winner == m->userId2;
    if (!player || !known) return std::nullopt;
    if (!c.services.matches) return Reply::Refuse(409, "no record of this match");
    rooms::MatchVerdict verdict = c.decidedVerdict ? *c.decidedVerdict : c.services.matches->Verdict(matchId);
    if (!verdict.decided) return Reply::Refuse(409, "the match has no result yet");
    if (verdict.isVoid)
        return Reply::Refuse(409, "the match ended before its first move: it has no result, and its fee goes back (refundmatch)");
    if (verdict.winner != winner) return Reply::Refuse(409, "the reported winner does not agree with the match record");
    return std::nullopt;
}

}  // namespace

Reply StartMatch(Context& c) {
    std::optional<Reply> refusal;
    auto user1 = c.Int("UserId1", refusal);
    if (!user1) return *refusal;
    auto user2 = c.Int("UserId2", refusal);
    if (!user2) return *refusal;
    const std::string* city = c.Text("CityId", refusal);
    if (!city) return *refusal;
    if (auto r = c.RequireOwner(*user1)) return *r;
    if (*user2 == store::kHouseUserId) return StartHouseMatch(c, *user1, *city);
    if (*user1 != *user2) return StartHumanMatch(c, *user1, *user2, *city);
    // The store refuses a match of a player against itself in its own words.
    store::Match m;
    auto result = c.store().StartMatch(*user1, *user2, *city, c.now, m);
    if (!result.ok()) return FromResult(result);
    return Reply::Ok(json(ToRecord(m)));
}

void ReadAheadStartMatch(Context& c) {
    std::optional<Reply> refusal;
    auto user1 = c.Int("UserId1", refusal);
    auto user2 = c.Int("UserId2", refusal);
    if (user1 && user2 && *user2 == store::kHouseUserId)
        c.houseTurn = std::make_shared<std::unique_lock<std::mutex>>(HouseStartsOf(*user1));
}

void ReadAheadFinishMatch(Context& c) {
    std::optional<Reply> refusal;
    auto matchId = c.Int("MatchId", refusal);
    if (!matchId || !c.services.matches) return;
    // Only a decided verdict is kept: an undecided one may be decided by the time the unit
    // runs, and is asked again there.
    rooms::MatchVerdict verdict = c.services.matches->Verdict(*matchId);
    if (verdict.decided) c.decidedVerdict = std::move(verdict);
}

Reply FinishMatch(Context& c) {
    std::optional<Reply> refusal;
    auto matchId = c.Int("MatchId", refusal);
    if (!matchId) return *refusal;
    auto winner = c.Int("Winner", refusal);
    if (!winner) return *refusal;
    if (auto r = CheckAgainstRecord(c, *matchId, *winner)) return *r;
    store::Match m;
    std::optional<int64_t> paid;
    auto result = c.store().FinishMatch(*matchId, *c.deviceUser, *winner, c.services.catalogue, c.now,
                                         util::WeekStart(c.now, c.services.settings.weekStartDay), m, &paid);
    if (!result.ok()) return FromResult(result);
    // What the match paid the caller, as the ledger has it: a draw past the daily allowance gives
    // only the fee back, so the device mirrors this figure rather than its own reckoning. The
    // report that settles knows the rows it wrote; a later one reads them.
    json out = json(ToRecord(m));
    out["Reward"] = paid ? *paid : c.store().MatchReward(*c.deviceUser, *matchId);
    return Reply::Ok(std::move(out));
}

Reply MatchRecordPath(Context& c) {
    std::optional<Reply> refusal;
    auto matchId = c.Int("MatchId", refusal);
    if (!matchId) return *refusal;
    auto m = c.store().GetMatch(*matchId);
    if (!m) return Reply::Refuse(404, "no such match");
    if (*c.deviceUser != m->userId1 && *c.deviceUser != m->userId2)
        return Reply::Refuse(403, "only the match's players may read its record");
    // A server without the room service answers 404, just as it does for a match that has no
    // record.
    auto record = c.services.matches ? c.services.matches->RecordJson(*matchId) : std::nullopt;
    if (!record) return Reply::Refuse(404, "no record of this match");
    // Parsed so that the record nests in `data` as JSON and not as one quoted string.
    auto j = json::parse(*record, nullptr, false);
    if (j.is_discarded()) return Reply::Refuse(500, "the match record is unreadable");
    return Reply::Ok(std::move(j));
}

Reply Leaderboard(Context& c) {
    std::optional<Reply> refusal;
    const std::string* type = c.Text("t", refusal);
    if (!type) return *refusal;
    auto id = c.Int("UserId", refusal);
    if (!id) return *refusal;
    if (auto r = c.RequireOwner(*id)) return *r;
    int64_t since;
    if (*type == "total") since = 0;
    else if (*type == "week") since = util::WeekStart(c.now, c.services.settings.weekStartDay);
    else return Reply::Refuse(400, "t must be total or week");
    return Reply::Ok(json(records::LeaderboardDataData{ToRecords(c.store().Leaderboard(since, 50)),
                                                       ToRecord(c.store().LeaderboardRowOf(*id, since))}));
}

Reply DailyReward(Context& c) {
    std::optional<Reply> refusal;
    auto id = c.Int("UserId", refusal);
    if (!id) return *refusal;
    if (auto r = c.RequireOwner(*id)) return *r;
    auto hoursText = c.store().Config("RewardsHours");
    auto hours = hoursText ? http::ParseInt32(*hoursText) : std::nullopt;
    int64_t interval = int64_t{hours.value_or(24) < 0 ? 0 : hours.value_or(24)} * 3600;
    store::DailyReward reward = c.store().ClaimDaily(*id, c.now, interval, DrawChests());
    if (reward.granted) return Reply::Ok(json(records::DailySucData{reward.amounts}));
    std::string nums;
    for (size_t i = 0; i < reward.amounts.size(); ++i) nums += (i ? "," : "") + std::to_string(reward.amounts[i]);
    records::DailyFailData3 row{util::LocalDate(reward.at), nums, reward.rewardId, util::LocalTime(reward.at), *id};
    return {503, json(records::DailyFailData{{1, row}}), "no reward is due yet"};
}

}  // namespace korvish::api
