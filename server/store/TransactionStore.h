/*
 * Declares the implementation of Store that runs on one borrowed SqlConnection, and the key that
 * names a friendship. The caller opens the transaction, builds a store over the connection, runs
 * operations and then reads the Touched accessors to learn whose cached data has gone stale. Those
 * accessors read plain vectors and a flag in the object, so a database rollback does not empty
 * them; a caller whose transaction fails has to discard them itself.
 */
#pragma once
// The store's statements, over one connection that the caller has opened a transaction (or a
// read snapshot) on: every operation of the Store interface runs inside it, so several of them
// make one unit of work. Records the players whose cached profile a change outdates.
#include <vector>

#include "server/store/Sql.h"
#include "server/store/Settlement.h"
#include "server/store/Store.h"

namespace korvish::store {

// One key for the pair of players `a` and `b`, whichever is named first.
inline int64_t FriendshipKey(int32_t a, int32_t b) {
    // Both halves are widened to 64 bits here, so the shift below does not push a 32-bit value out
    // of its own type. Ordering them first makes (7, 3) and (3, 7) both give lo = 3, hi = 7.
    const int64_t lo = a < b ? a : b, hi = a < b ? b : a;
    // The smaller id fills the upper 32 bits and the larger the lower: 3 and 7 give 3 * 4294967296
    // + 7 = 12884901895. The cast stops sign extension: a hi of -1 widened as signed would set all
    // the upper bits and erase lo.
    return (lo << 32) | static_cast<uint32_t>(hi);
}

class TransactionStore final : public Store {
public:
    // Keeps a reference and opens nothing, so the connection must outlive the store. The lists
    // start empty with each new object; a fresh store per transaction keeps ids from an earlier
    // one out of them.
    explicit TransactionStore(SqlConnection& c) : conn(c) {}

    // Returns a reference into the store, which later changes may grow: copy the list if it has to
    // outlive the object. An id can appear more than once.
    const std::vector<int32_t>& Touched() const { return touched; }
    // The pairs of players (FriendshipKey) whose friendship row a change wrote.
    const std::vector<int64_t>& TouchedFriendships() const { return touchedFriendships; }
    // The players whose push id a change wrote.
    const std::vector<int32_t>& TouchedPushIds() const { return touchedPushIds; }
    // A flag beside the list, so reading Touched() alone is not enough: check this as well.
    bool TouchedEveryone() const { return everyone; }
    // Inside the open transaction: the kept answer for `key`, or the action's, kept now.
    UnitResult RunUnitHere(const ReplayKey* key, int64_t now, const std::function<std::string(Store& tx)>& action);

    std::optional<int32_t> UserOfDevice(const std::string& deviceHash) override;
    // The time is a parameter here and in the other operations that take `now`, so the steps of
    // one unit can share a single timestamp.
    User InitUser(const std::string& deviceHash, const NewPlayer& defaults, int64_t now) override;
    std::optional<User> GetUser(int32_t userId) override;
    Result SetAlias(int32_t userId, const std::string& alias) override;
    Result SetStatus(int32_t userId, int32_t status) override;
    Result SetAvatar(int32_t userId, int32_t avatarId) override;
    Result BuyDesign(int32_t userId, int32_t avatarId, int32_t price, int64_t now) override;
    Result SetReferrer(int32_t userId, int32_t referrerId, int32_t coins, int64_t now) override;
    Result SetPushId(int32_t userId, const std::string& pushId) override;
    std::optional<std::string> PushId(int32_t userId) override;
    std::vector<City> Cities() override;
    Result SetCity(const City& city) override;
    Result StartMatch(int32_t user1, int32_t user2, const std::string& cityId, int64_t now, Match& out) override;
    // `paid` is an optional output that callers may leave out. Default arguments follow the static
    // type, so a call through Store& uses the default declared there, not this one; keep the two
    // equal.
    Result FinishMatch(int32_t matchId, int32_t reporter, int32_t winner, const Catalogue& catalogue, int64_t now,
                       int64_t weekStart, Match& out, std::optional<int64_t>* paid = nullptr) override;
    Result RefundMatch(int32_t matchId, const std::vector<int32_t>& refundTo, int64_t now, Match& out,
                       std::vector<Refund>& refunds) override;  // Refunds.cpp
    std::optional<Match> GetMatch(int32_t matchId) override;
    // MatchRecords.cpp
    void SaveMatchRecord(int32_t matchId, const std::string& record, const std::string& node, bool decided,
                         int64_t now) override;
    std::optional<std::string> MatchRecordOf(int32_t matchId) override;
    std::vector<OpenMatch> OpenMatches(int32_t limit) override;
    std::string ClusterId(const std::string& proposal) override;
    std::vector<LeaderboardRow> Leaderboard(int64_t week, int32_t limit) override;
    LeaderboardRow LeaderboardRowOf(int32_t userId, int64_t week) override;
    std::vector<Friend> Friends(int32_t userId) override;
    Result RequestFriend(int32_t from, int32_t to, int32_t& friendshipId) override;
    Result RespondFriend(int32_t friendshipId, int32_t responder, bool accept) override;
    bool Related(int32_t a, int32_t b) override;
    std::optional<Friendship> FriendshipOf(int32_t a, int32_t b) override;
    DailyReward ClaimDaily(int32_t userId, int64_t now, int64_t intervalSeconds,
                           const std::vector<int32_t>& amounts) override;
    std::vector<ConfigEntry> Configs() override;
    std::optional<std::string> Config(const std::string& key) override;
    void SetConfig(const std::string& key, const std::string& value) override;
    std::vector<Campaign> Campaigns() override;
    int32_t AddCampaign(const Campaign& campaign) override;
    bool RemoveCampaign(int32_t id) override;
    // An empty `key` stands for a unit without a replay key, the role a null pointer has in
    // RunUnitHere. The action gets its store as `tx` and should work through that, so that its
    // changes belong to the unit.
    UnitResult RunUnit(const std::optional<ReplayKey>& key, int64_t now,
                       const std::function<std::string(Store& tx)>& action) override;
    void ForgetKeptAnswer(const ReplayKey& key) override;
    std::vector<LedgerEntry> Ledger(int32_t userId) override;
    int64_t MatchReward(int32_t userId, int32_t matchId) override;
    std::pair<int64_t, int64_t> CoinTotals() override;
    int AddAnalytics(const std::string& deviceHash, const std::vector<AnalyticsEvent>& events,
                     int64_t now) override;
    std::vector<AnalyticsCount> AnalyticsCounts() override;
    // Console.cpp
    Result AddOperator(const std::string& name, const std::string& passwordHash, int64_t now) override;
    std::optional<std::string> OperatorHash(const std::string& name) override;
    void AddAudit(const AuditEntry& entry) override;
    std::vector<AuditEntry> AuditLog(int32_t limit) override;
    Result OperatorCredit(int32_t userId, int64_t amount, const std::string& note, int64_t now) override;
    std::vector<User> UsersByAlias(const std::string& text, int32_t limit) override;
    std::vector<Match> RecentMatches(int32_t userId, int64_t before, int32_t limit) override;
    std::vector<LedgerDay> LedgerByDay(int64_t since) override;
    std::vector<Earner> TopEarners(int64_t since, int32_t limit) override;
    int64_t OpenMatchCount(int64_t since) override;
    std::vector<DrawPair> DrawPairs(int64_t since, int32_t minDraws, int32_t limit) override;
    std::vector<ReferralPair> Referrals(int64_t since, int32_t limit) override;

private:
    // Returns nothing, so a caller has no result to test. Pass nullopt for whichever of the match
    // and the purchase does not apply.
    void Credit(int32_t userId, int64_t amount, const char* reason, std::optional<int64_t> matchId,
                std::optional<int64_t> purchaseId, int64_t now);
    int64_t CoinsOf(int32_t userId);
    bool IsRealUser(int32_t userId);
    // The value travels as text, so a caller with a number has to convert it first.
    Result UpdateUser(const char* sql, int32_t userId, const std::string& value);
    std::optional<Match> LoadMatch(int32_t matchId, bool forUpdate);
    // What `userId`'s draws of today (from `dayStart`) paid, for the draw of match `m`.
    settlement::DrawsToday DrawsToday(const Match& m, int32_t userId, int64_t dayStart);
    // Appends without looking for duplicates: touching 5, 9 and 5 leaves 5, 9, 5.
    void Touch(int32_t userId) { touched.push_back(userId); }

    // Borrowed, not owned. A reference member also means that one store cannot be assigned over
    // another.
    SqlConnection& conn;
    std::vector<int32_t> touched;
    std::vector<int64_t> touchedFriendships;
    std::vector<int32_t> touchedPushIds;
    bool everyone = false;
    bool inUnit = false;
};

}  // namespace korvish::store
