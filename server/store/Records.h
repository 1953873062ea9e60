#pragma once
// Plain records that cross the store interface.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvish::store {

constexpr int32_t kHouseUserId = 65;  // the house computer opponent

struct CityWins {
    std::string cityId;
    int32_t wins = 0;
};

struct OwnedDesign {
    int32_t ownedId = 0;  // row number of the ownership record
    int32_t avatarId = 0;
};

struct User {
    int32_t userId = 0;
    std::string alias;
    int32_t avatarId = 0;
    int64_t coins = 0;
    std::string date;  // when the player was made, server time zone
    std::string email;
    int32_t xp = 0;
    int32_t matchCount = 0;
    bool introduced = false;
    int32_t status = 1;
    std::vector<CityWins> cityWins;   // one entry per city, in city id order
    std::vector<OwnedDesign> owned;   // in unlock order
};

struct City {
    std::string cityId;
    std::string name;
    int32_t entryFee = 0;
    int32_t prize = 0;
};

struct Match {
    int32_t matchId = 0;
    std::string cityId;
    std::string startTime;
    int32_t userId1 = 0;
    int32_t userId2 = 0;
    int32_t winner = 0;  // meaningful once finished: a user number or -1 for a draw
    bool finished = false;
    bool voided = false;  // closed without a result: it ended before its first move (RefundMatch)
};

// Coins a void match gave back to one of its players.
struct Refund {
    int32_t userId = 0;
    int64_t coins = 0;
};

// A match not yet settled, with what its room last stored of it (no record: none was stored).
struct OpenMatch {
    int32_t matchId = 0;
    int32_t userId1 = 0;
    int32_t userId2 = 0;
    int64_t started = 0;                 // seconds since 1970
    std::optional<std::string> record;   // the room's record as JSON text
    std::string node;                    // the node that held the room when it stored the record
    bool decided = false;
    int64_t saved = 0;                   // when the record was stored, seconds since 1970
};

struct LeaderboardRow {
    int32_t userId = 0;
    std::string alias;
    int32_t avatarId = 0;
    int32_t score = 0;
    int32_t rank = 0;
};

struct Friend {
    int32_t userId = 0;
    std::string alias;
    int32_t avatarId = 0;
    int32_t friendshipId = 0;
    int32_t state = 0;  // 1 friends, 4 a request waiting for the asking player
    int32_t status = 1;
};

// The friendship row between two players, as the push channel's checks read it.
struct Friendship {
    int32_t friendshipId = 0;
    int32_t fromUser = 0;  // who asked
    int32_t toUser = 0;
    int32_t state = 0;     // 0 waiting, 1 friends, 2 declined
};

struct ConfigEntry {
    int32_t id = 0;
    std::string key;
    std::string value;
};

struct Campaign {
    int32_t id = 0;
    std::string title;
    std::string description;
    std::string url;
};

struct LedgerEntry {
    int64_t id = 0;
    int32_t userId = 0;
    int64_t amount = 0;
    std::string reason;
    std::optional<int64_t> matchId;
    std::optional<int64_t> purchaseId;
    int64_t at = 0;  // unix seconds
};

struct DailyReward {
    bool granted = false;
    std::vector<int32_t> amounts;  // the chests when granted, else the last reward's
    int64_t at = 0;                // when granted now, or when the last reward was granted
    int32_t rewardId = 0;
};

// What the store says about a refused change. Nothing is changed when it is not Ok.
enum class Outcome { Ok, NotFound, Forbidden, Conflict, NotEnoughCoins, Invalid, Unavailable };

struct Result {
    Outcome outcome = Outcome::Ok;
    std::string message;
    bool ok() const { return outcome == Outcome::Ok; }
    static Result Fail(Outcome o, std::string m) { return {o, std::move(m)}; }
};

// One analytics event as the game reported it; `params` is its parameter list as JSON text.
struct AnalyticsEvent {
    std::string id;  // 32 hex digits, made by the game; an event is stored once per id
    std::string name;
    int64_t userId = -1;
    int64_t time = 0;  // when it happened on the device, microseconds since the epoch
    std::string params;
};

struct AnalyticsCount {
    std::string name;
    int64_t count = 0;
};

}  // namespace korvish::store
