/*
 * Turns calls on a shared store into calls on a TransactionStore that lives for one read or one
 * write transaction. A method wraps its work in a lambda and hands it to Read or Write, which time
 * it, pass it to the backend's ReadWith or WriteWith and carry the result back out. Two calls on
 * this store are therefore two transactions, and state may change between them; RunUnit is the way
 * to make several operations succeed or fail together. Because a write may be run again after a
 * conflict, its lambda must give the same outcome when it starts over.
 */
#pragma once
// The Store interface over TransactionStore: each operation runs on a read connection or in one
// write transaction, which the database-specific stores provide.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <type_traits>

#include "server/store/TransactionStore.h"

namespace korvish::store {

// A backend derives from this and supplies ReadWith and WriteWith. Connections, locking and the
// retry policy are its business, and the only state kept here is the metrics pointer.
class SqlStore : public Store {
protected:
    // The backend's callback returns nothing, so the result travels out through an optional, which
    // also spares the result type a default constructor. The backend must have run `fn` by the
    // time ReadWith returns, since the optional is dereferenced unchecked. Pass `snapshot` as true
    // when the operation behind `fn` needs several statements that agree with each other; if such
    // an operation grows from one statement to several, its call here has to change too.
    template <typename Fn>
    std::invoke_result_t<Fn, Store&> Read(Fn&& fn, bool snapshot = false) {
        std::optional<std::invoke_result_t<Fn, Store&>> result;
        Timed("read", [&] { ReadWith([&](TransactionStore& t) { result.emplace(fn(t)); }, snapshot); });
        return std::move(*result);
    }
    // On a retry, emplace throws away the earlier attempt's result, so the caller sees the one
    // from the last run. The backend cannot see what `fn` returned: a refused Result is an
    // ordinary return and is committed like any other. An operation that has already changed
    // something must throw to undo it, as RefundMatch does when its closing update finds the match
    // already closed.
    template <typename Fn>
    std::invoke_result_t<Fn, Store&> Write(Fn&& fn) {
        std::optional<std::invoke_result_t<Fn, Store&>> result;
        Timed("write", [&] { WriteWith([&](TransactionStore& t) { result.emplace(fn(t)); }); });
        return std::move(*result);
    }
    // Measures the whole backend call, so a write's time includes its retries and commit. An
    // exception adds to the error count and leaves no duration; a refused Result is not an
    // exception and is timed as a success.
    template <typename Fn>
    void Timed(const char* kind, Fn&& fn) {
        // The local copy keeps the metrics object alive until the call ends, even if `fn` leads to
        // its being replaced.
        auto m = metrics;
        if (!m) return fn();
        const auto started = std::chrono::steady_clock::now();
        // Gives kind="read" or kind="write", quotes included, which is the label text both metrics
        // carry.
        const std::string label = std::string("kind=\"") + kind + "\"";
        try {
            fn();
        } catch (...) {
            m->Count("korvish_store_errors_total", label);
            throw;
        }
        m->Observe("korvish_store_seconds", label,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    // Null until SetMetrics is called; operations then run unmeasured.
    std::shared_ptr<util::Metrics> metrics;

public:
    // The pointer is replaced without a lock, so set it before other threads use the store.
    void SetMetrics(std::shared_ptr<util::Metrics> m) override { metrics = std::move(m); }
    std::optional<int32_t> UserOfDevice(const std::string& deviceHash) override {
        // The call must go to `t`, the store inside the transaction. Calling the method of this
        // object instead would open a second, separate one. Capturing by reference is fine because
        // the lambda is run before Read returns.
        return Read([&](Store& t) { return t.UserOfDevice(deviceHash); });
    }
    // For a returning device the stored player comes back as it is, and `defaults` and `now` go
    // unused.
    User InitUser(const std::string& deviceHash, const NewPlayer& defaults, int64_t now) override {
        // A returning device is the common case; it needs no write.
        if (auto known = UserOfDevice(deviceHash))
            if (auto user = GetUser(*known)) return *user;
        // Reached when the device is unknown or its player was not found. The reads above reserve
        // nothing, and another call may register the same device in between, so the transaction is
        // given the device hash afresh and its answer is the one returned.
        return Write([&](Store& t) { return t.InitUser(deviceHash, defaults, now); });
    }
    std::optional<User> GetUser(int32_t userId) override {
        // A User is put together from several parts. Without the snapshot, a purchase committed
        // midway could show the coins from before it beside the designs from after it.
        return Read([&](Store& t) { return t.GetUser(userId); }, true);
    }
    Result SetAlias(int32_t userId, const std::string& alias) override {
        return Write([&](Store& t) { return t.SetAlias(userId, alias); });
    }
    Result SetStatus(int32_t userId, int32_t status) override {
        return Write([&](Store& t) { return t.SetStatus(userId, status); });
    }
    Result SetAvatar(int32_t userId, int32_t avatarId) override {
        return Write([&](Store& t) { return t.SetAvatar(userId, avatarId); });
    }
    Result BuyDesign(int32_t userId, int32_t avatarId, int32_t price, int64_t now) override {
        return Write([&](Store& t) { return t.BuyDesign(userId, avatarId, price, now); });
    }
    Result SetReferrer(int32_t userId, int32_t referrerId, int32_t coins, int64_t now) override {
        return Write([&](Store& t) { return t.SetReferrer(userId, referrerId, coins, now); });
    }
    Result SetPushId(int32_t userId, const std::string& pushId) override {
        return Write([&](Store& t) { return t.SetPushId(userId, pushId); });
    }
    std::optional<std::string> PushId(int32_t userId) override {
        return Read([&](Store& t) { return t.PushId(userId); });
    }
    std::vector<City> Cities() override {
        return Read([&](Store& t) { return t.Cities(); });
    }
    Result SetCity(const City& city) override {
        return Write([&](Store& t) { return t.SetCity(city); });
    }
    Result StartMatch(int32_t user1, int32_t user2, const std::string& cityId, int64_t now, Match& out) override {
        // `out` is filled from inside the transaction, before the commit. If this throws, it may
        // hold a match that was rolled back, so read it only after an Ok result.
        return Write([&](Store& t) { return t.StartMatch(user1, user2, cityId, now, out); });
    }
    // `paid` may be null when the caller does not want it. Otherwise an empty optional is an
    // answer in itself, which is why a value left by an earlier attempt, or by the caller, must
    // not survive into this one.
    Result FinishMatch(int32_t matchId, int32_t reporter, int32_t winner, const Catalogue& catalogue, int64_t now,
                       int64_t weekStart, Match& out, std::optional<int64_t>* paid = nullptr) override {
        return Write([&](Store& t) {
            // A retried transaction starts again from nothing.
            if (paid) paid->reset();
            return t.FinishMatch(matchId, reporter, winner, catalogue, now, weekStart, out, paid);
        });
    }
    Result RefundMatch(int32_t matchId, const std::vector<int32_t>& refundTo, int64_t now, Match& out,
                       std::vector<Refund>& refunds) override {
        // Needs no reset before a retry: the operation clears `refunds` first and assigns `out`
        // only on success.
        return Write([&](Store& t) { return t.RefundMatch(matchId, refundTo, now, out, refunds); });
    }
    std::optional<Match> GetMatch(int32_t matchId) override {
        return Read([&](Store& t) { return t.GetMatch(matchId); });
    }
    void SaveMatchRecord(int32_t matchId, const std::string& record, const std::string& node, bool decided,
                         int64_t now) override {
        // The returned 0 means nothing. Write keeps its result in an optional, which cannot hold
        // void, so an operation without a result has to return some value.
        Write([&](Store& t) {
            t.SaveMatchRecord(matchId, record, node, decided, now);
            return 0;
        });
    }
    std::optional<std::string> MatchRecordOf(int32_t matchId) override {
        return Read([&](Store& t) { return t.MatchRecordOf(matchId); });
    }
    std::vector<OpenMatch> OpenMatches(int32_t limit) override {
        return Read([&](Store& t) { return t.OpenMatches(limit); });
    }
    std::string ClusterId(const std::string& proposal) override {
        return Write([&](Store& t) { return t.ClusterId(proposal); });
    }
    std::vector<LeaderboardRow> Leaderboard(int64_t week, int32_t limit) override {
        return Read([&](Store& t) { return t.Leaderboard(week, limit); });
    }
    LeaderboardRow LeaderboardRowOf(int32_t userId, int64_t week) override {
        // The snapshot keeps score and rank from the same moment, even if separate statements read
        // them while other players are scoring.
        return Read([&](Store& t) { return t.LeaderboardRowOf(userId, week); }, true);
    }
    std::vector<Friend> Friends(int32_t userId) override {
        return Read([&](Store& t) { return t.Friends(userId); });
    }
    Result RequestFriend(int32_t from, int32_t to, int32_t& friendshipId) override {
        return Write([&](Store& t) { return t.RequestFriend(from, to, friendshipId); });
    }
    Result RespondFriend(int32_t friendshipId, int32_t responder, bool accept) override {
        return Write([&](Store& t) { return t.RespondFriend(friendshipId, responder, accept); });
    }
    bool Related(int32_t a, int32_t b) override {
        return Read([&](Store& t) { return t.Related(a, b); });
    }
    std::optional<Friendship> FriendshipOf(int32_t a, int32_t b) override {
        return Read([&](Store& t) { return t.FriendshipOf(a, b); });
    }
    DailyReward ClaimDaily(int32_t userId, int64_t now, int64_t intervalSeconds,
                           const std::vector<int32_t>& amounts) override {
        // A write even when nothing ends up granted: looking at the last reward and granting the
        // next must be one step, or two claims at once could both find it due.
        return Write([&](Store& t) { return t.ClaimDaily(userId, now, intervalSeconds, amounts); });
    }
    std::vector<ConfigEntry> Configs() override {
        return Read([&](Store& t) { return t.Configs(); });
    }
    std::optional<std::string> Config(const std::string& key) override {
        return Read([&](Store& t) { return t.Config(key); });
    }
    void SetConfig(const std::string& key, const std::string& value) override {
        Write([&](Store& t) {
            t.SetConfig(key, value);
            return true;
        });
    }
    std::vector<Campaign> Campaigns() override {
        return Read([&](Store& t) { return t.Campaigns(); });
    }
    int32_t AddCampaign(const Campaign& campaign) override {
        return Write([&](Store& t) { return t.AddCampaign(campaign); });
    }
    bool RemoveCampaign(int32_t id) override {
        return Write([&](Store& t) { return t.RemoveCampaign(id); });
    }
    // Runs `action` in a single write transaction. The action must work through the `tx` it is
    // given: a call on this store would commit separately, stay in place if the unit rolled back,
    // and might wait for locks the unit itself holds. Anything the action does outside the
    // database is not undone and may happen twice after a conflict.
    UnitResult RunUnit(const std::optional<ReplayKey>& key, int64_t now,
                       const std::function<std::string(Store& tx)>& action) override {
        UnitResult result;
        Timed("write", [&] {
            // Goes to WriteWith directly because RunUnitHere is called on the TransactionStore,
            // while Write hands its lambda a plain Store. A missing key is passed as null, and
            // each attempt overwrites `result`.
            WriteWith([&](TransactionStore& t) { result = t.RunUnitHere(key ? &*key : nullptr, now, action); });
        });
        return result;
    }
    void ForgetKeptAnswer(const ReplayKey& key) override {
        Write([&](Store& t) {
            t.ForgetKeptAnswer(key);
            return true;
        });
    }
    std::vector<LedgerEntry> Ledger(int32_t userId) override {
        return Read([&](Store& t) { return t.Ledger(userId); });
    }
    int64_t MatchReward(int32_t userId, int32_t matchId) override {
        return Read([&](Store& t) { return t.MatchReward(userId, matchId); });
    }
    std::pair<int64_t, int64_t> CoinTotals() override {
        return Read([&](Store& t) { return t.CoinTotals(); });
    }
    int AddAnalytics(const std::string& deviceHash, const std::vector<AnalyticsEvent>& events, int64_t now) override {
        // The batch is one transaction: if it throws, none of its events were stored and the
        // caller can send them all again.
        return Write([&](Store& t) { return t.AddAnalytics(deviceHash, events, now); });
    }
    std::vector<AnalyticsCount> AnalyticsCounts() override {
        return Read([&](Store& t) { return t.AnalyticsCounts(); });
    }

protected:
    // Runs `fn` over a read connection, in one snapshot when `snapshot` (several statements).
    virtual void ReadWith(const std::function<void(TransactionStore&)>& fn, bool snapshot) = 0;
    // Runs `fn` in one write transaction and commits it; throws, having changed nothing, when
    // `fn` or the commit does. May run `fn` again after a conflict.
    virtual void WriteWith(const std::function<void(TransactionStore&)>& fn) = 0;

public:
    // The operator console.
    Result AddOperator(const std::string& name, const std::string& passwordHash, int64_t now) override {
        return Write([&](Store& t) { return t.AddOperator(name, passwordHash, now); });
    }
    std::optional<std::string> OperatorHash(const std::string& name) override {
        return Read([&](Store& t) { return t.OperatorHash(name); });
    }
    void AddAudit(const AuditEntry& entry) override {
        // Called on this store, the entry commits by itself, apart from the action it records. To
        // have both or neither, make the two calls on the `tx` of one RunUnit.
        Write([&](Store& t) {
            t.AddAudit(entry);
            return 0;
        });
    }
    std::vector<AuditEntry> AuditLog(int32_t limit) override {
        return Read([&](Store& t) { return t.AuditLog(limit); });
    }
    Result OperatorCredit(int32_t userId, int64_t amount, const std::string& note, int64_t now) override {
        return Write([&](Store& t) { return t.OperatorCredit(userId, amount, note, now); });
    }
    std::vector<User> UsersByAlias(const std::string& text, int32_t limit) override {
        // Returns whole User records, so it needs a snapshot for the same reason as GetUser, here
        // across every player in the list.
        return Read([&](Store& t) { return t.UsersByAlias(text, limit); }, true);
    }
    std::vector<Match> RecentMatches(int32_t userId, int64_t before, int32_t limit) override {
        return Read([&](Store& t) { return t.RecentMatches(userId, before, limit); });
    }
    std::vector<LedgerDay> LedgerByDay(int64_t since) override {
        return Read([&](Store& t) { return t.LedgerByDay(since); });
    }
    std::vector<Earner> TopEarners(int64_t since, int32_t limit) override {
        return Read([&](Store& t) { return t.TopEarners(since, limit); });
    }
    std::vector<DrawPair> DrawPairs(int64_t since, int32_t minDraws, int32_t limit) override {
        return Read([&](Store& t) { return t.DrawPairs(since, minDraws, limit); });
    }
    std::vector<ReferralPair> Referrals(int64_t since, int32_t limit) override {
        return Read([&](Store& t) { return t.Referrals(since, limit); });
    }
    int64_t OpenMatchCount(int64_t since) override {
        return Read([&](Store& t) { return t.OpenMatchCount(since); });
    }
};

}  // namespace korvish::store
