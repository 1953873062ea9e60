#pragma once
// Everything the web API keeps, behind one interface. Each operation is one transaction: it
// either applies whole or changes nothing. Every change of coins writes a ledger row in the same
// transaction. SQLite is the embedded implementation, PostgreSQL the one several nodes share;
// both run the same statements (TransactionStore) and the same versioned schema (Migrations).
// New operations go here, into TransactionStore (the SQL) and SqlStore (read or write).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/store/ConsoleRecords.h"
#include "server/store/Economy.h"
#include "server/store/Records.h"
#include "server/util/Metrics.h"

namespace korvish::store {

// A request that may be repeated: the device that sent it, its Idempotency-Key and a digest of
// what it asked (the request itself may carry secrets and is never kept).
struct ReplayKey {
    std::string deviceHash;
    std::string key;
    std::string requestDigest;
};

// An answer as it is kept for repeats: the device credential it may carry (UserInfo.UDID) blanked.
std::string ReplayAnswerWithoutCredential(const std::string& answer);

struct UnitResult {
    enum class Kind { Done, Repeat, Mismatch };
    Kind kind = Kind::Done;
    std::string answer;  // Done: what the action returned; Repeat: the answer kept the first time
};

struct NewPlayer {
    std::string alias = "مهمان";
    int32_t coins = 200;
    std::vector<int32_t> designs = {1, 2, 3};
};

class Store {
public:
    virtual ~Store() = default;
    // Where each operation is timed and its failures counted (/metrics), from now on.
    virtual void SetMetrics(std::shared_ptr<util::Metrics>) {}

    // Players and devices. `deviceHash` is the digest of the device credential, never the credential.
    virtual std::optional<int32_t> UserOfDevice(const std::string& deviceHash) = 0;
    virtual User InitUser(const std::string& deviceHash, const NewPlayer& defaults, int64_t now) = 0;
    virtual std::optional<User> GetUser(int32_t userId) = 0;
    virtual Result SetAlias(int32_t userId, const std::string& alias) = 0;
    virtual Result SetStatus(int32_t userId, int32_t status) = 0;
    virtual Result SetAvatar(int32_t userId, int32_t avatarId) = 0;
    virtual Result BuyDesign(int32_t userId, int32_t avatarId, int32_t price, int64_t now) = 0;
    virtual Result SetReferrer(int32_t userId, int32_t referrerId, int32_t coins, int64_t now) = 0;
    virtual Result SetPushId(int32_t userId, const std::string& pushId) = 0;
    virtual std::optional<std::string> PushId(int32_t userId) = 0;

    // Cities and matches.
    virtual std::vector<City> Cities() = 0;
    virtual Result SetCity(const City& city) = 0;
    virtual Result StartMatch(int32_t user1, int32_t user2, const std::string& cityId, int64_t now, Match& out) = 0;
    // The first report settles the match; later reports give the settled match back unchanged.
    // `weekStart` names the week the result counts toward (the API computes it in its time zone).
    // `paid`, when given, receives what the settlement paid `reporter` (as MatchReward would
    // read it) when this report is the one that settles; it stays empty for a later one.
    virtual Result FinishMatch(int32_t matchId, int32_t reporter, int32_t winner, const Catalogue& catalogue,
                               int64_t now, int64_t weekStart, Match& out,
                               std::optional<int64_t>* paid = nullptr) = 0;
    // A match that ended before its first move is void: it is closed without a result, nobody is
    // paid or scores, and each player in `refundTo` gets back the entry fee it paid for it (a
    // ledger row "refund" with the match's number). Which players those are is the caller's to
    // decide from the room's record. Voiding a void match changes nothing; a match settled with a
    // result is a Conflict. `refunds` receives, for each of `refundTo`, what the match gave back.
    virtual Result RefundMatch(int32_t matchId, const std::vector<int32_t>& refundTo, int64_t now, Match& out,
                               std::vector<Refund>& refunds) = 0;
    virtual std::optional<Match> GetMatch(int32_t matchId) = 0;
    // The record a refereed room keeps of match `matchId` (players, moves, result) as JSON text,
    // with the node that holds the room and whether it is decided; a later save replaces an
    // earlier one, except that a decided record is never replaced by an undecided one.
    virtual void SaveMatchRecord(int32_t matchId, const std::string& record, const std::string& node, bool decided,
                                 int64_t now) = 0;
    virtual std::optional<std::string> MatchRecordOf(int32_t matchId) = 0;
    // Up to `limit` matches not yet settled, oldest first: those with a record, and those of two
    // players without one.
    virtual std::vector<OpenMatch> OpenMatches(int32_t limit) = 0;
    // The name of the cluster of the nodes sharing this database: `proposal` when this is the
    // first ask, else the name the first asker wrote.
    virtual std::string ClusterId(const std::string& proposal) = 0;

    // Rankings: score 3 per win and 1 per draw, over all time (`week` 0) or in the week that
    // starts at `week`; ties go to whoever reached the score first.
    virtual std::vector<LeaderboardRow> Leaderboard(int64_t week, int32_t limit) = 0;
    virtual LeaderboardRow LeaderboardRowOf(int32_t userId, int64_t week) = 0;

    // Friends.
    virtual std::vector<Friend> Friends(int32_t userId) = 0;
    // `friendshipId` receives the number of the waiting request (new, or a declined one asked again).
    virtual Result RequestFriend(int32_t from, int32_t to, int32_t& friendshipId) = 0;
    virtual Result RespondFriend(int32_t friendshipId, int32_t responder, bool accept) = 0;
    // Friends, or a request either way: the players who may reach each other by push.
    virtual bool Related(int32_t a, int32_t b) = 0;
    // The friendship row between `a` and `b` (either way), if any.
    virtual std::optional<Friendship> FriendshipOf(int32_t a, int32_t b) = 0;

    // Daily reward: grants `amounts` when the last one is at least `intervalSeconds` old.
    virtual DailyReward ClaimDaily(int32_t userId, int64_t now, int64_t intervalSeconds,
                                   const std::vector<int32_t>& amounts) = 0;

    // Configuration and campaigns.
    virtual std::vector<ConfigEntry> Configs() = 0;
    virtual std::optional<std::string> Config(const std::string& key) = 0;
    virtual void SetConfig(const std::string& key, const std::string& value) = 0;
    virtual std::vector<Campaign> Campaigns() = 0;
    virtual int32_t AddCampaign(const Campaign& campaign) = 0;
    virtual bool RemoveCampaign(int32_t id) = 0;

    // One unit of work: runs `action` against `tx`, a view of this store whose every operation
    // joins one transaction, and commits it whole together with, when `key` is given, the answer
    // the action returns, kept for repeats of the key. A repeat gets the kept answer without
    // running the action; the key reused for another request is a Mismatch and changes nothing.
    // When the action throws, nothing at all is changed and the error is passed on. The action
    // may run more than once (a store that retries conflicting transactions) and must have no
    // effect outside the store. Units do not nest: `tx.RunUnit` throws.
    virtual UnitResult RunUnit(const std::optional<ReplayKey>& key, int64_t now,
                               const std::function<std::string(Store& tx)>& action) = 0;
    // Drops the answer kept for `key`, so that a repeat of the request is answered afresh: for a
    // change undone after its unit committed (a match given back before it could be played).
    virtual void ForgetKeptAnswer(const ReplayKey& key) = 0;

    // Audit.
    virtual std::vector<LedgerEntry> Ledger(int32_t userId) = 0;
    // The coins match `matchId` paid `userId` at its settlement (prize, draw reward or fee back).
    virtual int64_t MatchReward(int32_t userId, int32_t matchId) = 0;
    // Sum of all players' coins and sum of all ledger amounts; equal when the wallet is sound.
    virtual std::pair<int64_t, int64_t> CoinTotals() = 0;

    // Analytics: stores the events whose ids are new and returns how many were; a batch sent
    // again after a lost reply stores nothing twice.
    virtual int AddAnalytics(const std::string& deviceHash, const std::vector<AnalyticsEvent>& events,
                             int64_t now) = 0;
    // Events stored per name, by name.
    virtual std::vector<AnalyticsCount> AnalyticsCounts() = 0;

    // The operator console (Console.cpp). Operators: name and password hash; Conflict when the
    // name is taken.
    virtual Result AddOperator(const std::string& name, const std::string& passwordHash, int64_t now) = 0;
    virtual std::optional<std::string> OperatorHash(const std::string& name) = 0;
    virtual void AddAudit(const AuditEntry& entry) = 0;
    virtual std::vector<AuditEntry> AuditLog(int32_t limit) = 0;
    // Gives (or takes, when negative) coins through the ledger with the reason "operator: <note>";
    // NotFound for no such player, NotEnoughCoins when a debit would leave less than none.
    virtual Result OperatorCredit(int32_t userId, int64_t amount, const std::string& note, int64_t now) = 0;
    // Players whose alias contains `text`, by number.
    virtual std::vector<User> UsersByAlias(const std::string& text, int32_t limit) = 0;
    // The newest matches (of `userId`, or everyone's for 0) started at or before `before`.
    virtual std::vector<Match> RecentMatches(int32_t userId, int64_t before, int32_t limit) = 0;
    virtual std::vector<LedgerDay> LedgerByDay(int64_t since) = 0;
    virtual std::vector<Earner> TopEarners(int64_t since, int32_t limit) = 0;
    // Matches started at or after `since` and not yet settled.
    virtual int64_t OpenMatchCount(int64_t since) = 0;
    // Pairs of players who drew at least `minDraws` matches against each other since `since`, most
    // draws first: the console's view of draws that may be one person's accounts.
    virtual std::vector<DrawPair> DrawPairs(int64_t since, int32_t minDraws, int32_t limit) = 0;
    // Referrals rewarded since `since` (referrer, referred), newest first.
    virtual std::vector<ReferralPair> Referrals(int64_t since, int32_t limit) = 0;
};

// Opens the store named by `url`: "sqlite:PATH", a bare path, or postgresql://USER@HOST:PORT/DB.
// Creates and migrates the schema. `connections` is the size of the reader pool (SQLite) or of
// the connection pool (PostgreSQL).
std::unique_ptr<Store> OpenStore(const std::string& url, int connections);
// The database file of a SQLite `url`; nullopt for a database server.
std::optional<std::string> SqliteFileOf(const std::string& url);

}  // namespace korvish::store
