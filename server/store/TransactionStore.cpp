/*
 * Runs the SQL of the store's operations on one connection, which the caller lends together with
 * whatever transaction is open on it; nothing here begins, commits or rolls back. An operation
 * that may refuse makes its checks first and writes afterwards, since returning a failed Result
 * undoes no rows, while a thrown error leaves the undoing to the caller. Coins move through one
 * helper that changes the balance and the ledger together. Changed players, push ids and
 * friendships are noted as the work goes, and the caller drops them from its read caches once the
 * transaction has committed. Dialects differ here only in the row locks that PostgreSQL needs.
 */
#include "server/store/TransactionStore.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "server/store/Settlement.h"
#include "shared/economy/Rewards.h"
#include "server/util/Time.h"

namespace korvish::store {

namespace {

// Gives the text form in which ClaimDaily stores its amounts: {50, 100} becomes "50,100" and an
// empty list becomes an empty string. SplitInts reads it back.
std::string JoinInts(const std::vector<int32_t>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) s += ',';
        s += std::to_string(v[i]);
    }
    return s;
}

// Reverses JoinInts. For "50,100" the first comma is at 2, so "50" is read and pos moves to 3; no
// further comma is found, so "100" runs to the end and pos becomes 7, past the size of 6. An empty
// string gives an empty list, and a piece that is not a number reads as 0 because strtol reports
// nothing here.
std::vector<int32_t> SplitInts(const std::string& s) {
    std::vector<int32_t> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t comma = s.find(',', pos);
        if (comma == std::string::npos) comma = s.size();
        out.push_back(static_cast<int32_t>(std::strtol(s.substr(pos, comma - pos).c_str(), nullptr, 10)));
        pos = comma + 1;
    }
    return out;
}

// Narrows a database integer without a range check, so it is meant for numbers and counts that fit
// 32 bits. Coin balances and ledger amounts are read as int64_t instead.
int32_t I32(int64_t v) { return static_cast<int32_t>(v); }

// Counts kept answers across every connection of the process, hence atomic. It starts again from
// zero with the process and serves only to space out the pruning in RunUnitHere.
std::atomic<uint64_t> replaysKept{0};

}  // namespace

// --- units of work ------------------------------------------------------------------------

UnitResult TransactionStore::RunUnitHere(const ReplayKey* key, int64_t now,
                                         const std::function<std::string(Store& tx)>& action) {
    // Both lookups below return before the flag is set, so only a running action makes this throw.
    // The action holds a reference to this same object, which is how a nested call would get here.
    if (inUnit) throw std::logic_error("units of work do not nest");
    if (key) {
        auto st = conn.Prepare("SELECT request, answer FROM replays WHERE device_hash = ?1 AND key = ?2");
        st.Bind(1, key->deviceHash).Bind(2, key->key);
        if (st.Step()) {
            // The digest is compared before the answer is handed out. Otherwise a key reused for a
            // different request would receive the answer to the earlier one.
            if (st.Text(0) != key->requestDigest) return {UnitResult::Kind::Mismatch, ""};
            return {UnitResult::Kind::Repeat, st.Text(1)};
        }
    }
    inUnit = true;
    // The flag is cleared by a destructor so that it also falls when the action throws.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inUnit};
    // The action works on this object and therefore on the same connection, so its changes and the
    // kept answer below commit or vanish together. If it throws, no answer is kept and a repeat
    // runs the action afresh.
    std::string answer = action(*this);
    if (key) {
        // A plain insert: a node that kept an answer for the key meanwhile makes this one fail
        // and run again, to find that answer.
        auto st = conn.Prepare("INSERT INTO replays(device_hash, key, request, answer, at) VALUES (?1, ?2, ?3, ?4, ?5)");
        st.Bind(1, key->deviceHash).Bind(2, key->key).Bind(3, key->requestDigest).Bind(4, answer).Bind(5, now).Run();
        // A client retries within minutes; a week of answers is plenty and keeps the table small.
        if (++replaysKept % 1000 == 0) {
            // Runs on every thousandth kept answer. Times are in seconds, so the cutoff lies
            // 604800 before `now`: with `now` at 1000000, rows older than 395200 go and one
            // exactly at 395200 stays.
            auto prune = conn.Prepare("DELETE FROM replays WHERE at < ?1");
            prune.Bind(1, now - 7 * 86400).Run();
        }
    }
    return {UnitResult::Kind::Done, std::move(answer)};
}

// The digest is part of the condition, so an answer kept under the same key for another request
// survives. Finding no row is not an error.
void TransactionStore::ForgetKeptAnswer(const ReplayKey& key) {
    auto st = conn.Prepare("DELETE FROM replays WHERE device_hash = ?1 AND key = ?2 AND request = ?3");
    st.Bind(1, key.deviceHash).Bind(2, key.key).Bind(3, key.requestDigest).Run();
}

// An action sees this class through the Store interface, so this override is what its own call to
// RunUnit reaches.
UnitResult TransactionStore::RunUnit(const std::optional<ReplayKey>&, int64_t,
                                     const std::function<std::string(Store&)>&) {
    throw std::logic_error("units of work do not nest");
}

// --- players -----------------------------------------------------------------------------

std::optional<int32_t> TransactionStore::UserOfDevice(const std::string& deviceHash) {
    auto st = conn.Prepare("SELECT id FROM users WHERE device_hash = ?1");
    st.Bind(1, deviceHash);
    if (!st.Step()) return std::nullopt;
    return I32(st.Int(0));
}

// Safe to repeat for a device: a known one gets its present profile back, and `defaults` and `now`
// are then ignored.
User TransactionStore::InitUser(const std::string& deviceHash, const NewPlayer& defaults, int64_t now) {
    if (auto known = UserOfDevice(deviceHash))
        if (auto user = GetUser(*known)) return *user;
    int64_t id = 0;
    {
        // The row starts with 0 coins and the welcome coins follow through Credit. With a default
        // of 200, the balance and the ledger both rise by 200, which keeps the two sums of
        // CoinTotals equal; inserting 200 here as well would leave the balance at 400 against a
        // ledger of 200.
        auto ins = conn.Prepare("INSERT INTO users(device_hash, alias, coins, created) VALUES (?1, ?2, 0, ?3) RETURNING id");
        ins.Bind(1, deviceHash).Bind(2, defaults.alias).Bind(3, now);
        if (!ins.Step()) throw std::runtime_error("a new player got no number");
        id = ins.Int(0);
        ins.Run();
    }
    if (defaults.coins != 0) Credit(I32(id), defaults.coins, "welcome", {}, {}, now);
    for (int32_t d : defaults.designs) {
        auto own = conn.Prepare("INSERT INTO owned_designs(user_id, avatar_id) VALUES (?1, ?2)");
        own.Bind(1, id).Bind(2, int64_t{d}).Run();
    }
    // The profile is read back rather than put together here, because it also holds the city list
    // and the row numbers of the owned designs.
    auto user = GetUser(I32(id));
    if (!user) throw std::runtime_error("player vanished after being made");
    return *user;
}

// Builds a profile from three queries: the user row, the wins per city and the owned designs.
// Anything that changes one of these must mark the player with Touch, or a cached profile stays
// out of date.
std::optional<User> TransactionStore::GetUser(int32_t userId) {
    auto st = conn.Prepare(
        "SELECT id, alias, avatar_id, coins, email, xp, match_count, CASE WHEN referrer IS NULL THEN 0 ELSE 1 END, "
        "status, created FROM users WHERE id = ?1");
    st.Bind(1, int64_t{userId});
    if (!st.Step()) return std::nullopt;
    User u;
    u.userId = I32(st.Int(0));
    u.alias = st.Text(1);
    u.avatarId = I32(st.Int(2));
    u.coins = st.Int(3);
    u.email = st.Text(4);
    u.xp = I32(st.Int(5));
    u.matchCount = I32(st.Int(6));
    // Only whether a referrer was named goes into the profile; the CASE in the query turns the
    // nullable column into 0 or 1.
    u.introduced = st.Int(7) != 0;
    u.status = I32(st.Int(8));
    u.date = util::LocalDateTime(st.Int(9));
    // The join starts from the cities, so a city where the player has never won still appears,
    // with 0 wins. That is why SetCity has to mark every profile as changed and not just some.
    auto wins = conn.Prepare(
        "SELECT c.id, COALESCE(w.wins, 0) FROM cities c "
        "LEFT JOIN city_wins w ON w.city_id = c.id AND w.user_id = ?1 ORDER BY c.id");
    wins.Bind(1, int64_t{userId});
    while (wins.Step()) u.cityWins.push_back({wins.Text(0), I32(wins.Int(1))});
    auto owned = conn.Prepare("SELECT id, avatar_id FROM owned_designs WHERE user_id = ?1 ORDER BY id");
    owned.Bind(1, int64_t{userId});
    while (owned.Step()) u.owned.push_back({I32(owned.Int(0)), I32(owned.Int(1))});
    return u;
}

// `sql` must be a string literal, as SetAlias and SetPushId pass it: the SQLite connection caches
// prepared statements by the address of the text. The statement takes the player as ?1 and the new
// text as ?2.
Result TransactionStore::UpdateUser(const char* sql, int32_t userId, const std::string& value) {
    auto st = conn.Prepare(sql);
    st.Bind(1, int64_t{userId}).Bind(2, value).Run();
    // An UPDATE counts the rows it matched even when the value stays the same, so zero means that
    // the player does not exist, not that nothing was new. The count belongs to the latest
    // statement and has to be read before another one runs.
    if (conn.Changes() == 0) return Result::Fail(Outcome::NotFound, "no such player");
    Touch(userId);
    return {};
}

Result TransactionStore::SetAlias(int32_t userId, const std::string& alias) {
    return UpdateUser("UPDATE users SET alias = ?2 WHERE id = ?1", userId, alias);
}

// Repeats the steps of UpdateUser because that helper binds its value as text, while the status is
// bound as an integer.
Result TransactionStore::SetStatus(int32_t userId, int32_t status) {
    auto st = conn.Prepare("UPDATE users SET status = ?2 WHERE id = ?1");
    st.Bind(1, int64_t{userId}).Bind(2, int64_t{status}).Run();
    if (conn.Changes() == 0) return Result::Fail(Outcome::NotFound, "no such player");
    Touch(userId);
    return {};
}

Result TransactionStore::SetAvatar(int32_t userId, int32_t avatarId) {
    {
        // This check also covers an unknown player, who owns no designs and so gets Forbidden. The
        // update below therefore needs no look at the number of changed rows.
        auto own = conn.Prepare("SELECT 1 FROM owned_designs WHERE user_id = ?1 AND avatar_id = ?2");
        own.Bind(1, int64_t{userId}).Bind(2, int64_t{avatarId});
        if (!own.Step()) return Result::Fail(Outcome::Forbidden, "design not owned");
    }
    auto st = conn.Prepare("UPDATE users SET avatar_id = ?2 WHERE id = ?1");
    st.Bind(1, int64_t{userId}).Bind(2, int64_t{avatarId}).Run();
    Touch(userId);
    return {};
}

// The balance is read first because CoinsOf also locks the player's row on PostgreSQL. Two
// purchases by one player then run one after the other, and both the ownership check and the price
// check still hold when the coins are taken.
Result TransactionStore::BuyDesign(int32_t userId, int32_t avatarId, int32_t price, int64_t now) {
    int64_t coins = CoinsOf(userId);
    if (coins < 0) return Result::Fail(Outcome::NotFound, "no such player");
    {
        auto own = conn.Prepare("SELECT 1 FROM owned_designs WHERE user_id = ?1 AND avatar_id = ?2");
        own.Bind(1, int64_t{userId}).Bind(2, int64_t{avatarId});
        if (own.Step()) return Result::Fail(Outcome::Conflict, "design already owned");
    }
    // The price may use up the balance exactly: 100 coins buy a design at 100 and leave 0, while
    // 99 coins are refused before anything is written.
    if (coins < price) return Result::Fail(Outcome::NotEnoughCoins, "not enough coins");
    int64_t purchase = 0;
    {
        // The design row is inserted before the debit because its number goes into the ledger as
        // the purchase id, tying the payment to what was bought.
        auto ins = conn.Prepare("INSERT INTO owned_designs(user_id, avatar_id) VALUES (?1, ?2) RETURNING id");
        ins.Bind(1, int64_t{userId}).Bind(2, int64_t{avatarId});
        if (ins.Step()) purchase = ins.Int(0);
        ins.Run();
    }
    // The price is widened before it is negated, and the negative amount makes Credit a debit.
    Credit(userId, -int64_t{price}, "purchase", {}, purchase, now);
    Touch(userId);
    return {};
}

// A player names a referrer once. On PostgreSQL the player's row is locked while it is checked, so
// of two requests at the same moment the second waits and then finds the referrer already set.
Result TransactionStore::SetReferrer(int32_t userId, int32_t referrerId, int32_t coins, int64_t now) {
    {
        auto st = conn.dialect() == Dialect::Postgres
                      ? conn.Prepare("SELECT referrer FROM users WHERE id = ?1 FOR UPDATE")
                      : conn.Prepare("SELECT referrer FROM users WHERE id = ?1");
        st.Bind(1, int64_t{userId});
        if (!st.Step()) return Result::Fail(Outcome::NotFound, "no such player");
        if (!st.IsNull(0)) return Result::Fail(Outcome::Conflict, "referrer already named");
    }
    if (!IsRealUser(referrerId)) return Result::Fail(Outcome::NotFound, "no such referrer");
    {
        // Two players naming each other would be paid twice for one acquaintance.
        auto back = conn.Prepare("SELECT referrer FROM users WHERE id = ?1");
        back.Bind(1, int64_t{referrerId});
        // Three things must hold for a refusal: the referrer's row exists, it names somebody, and
        // that somebody is this player. A referrer who named a third player passes.
        if (back.Step() && !back.IsNull(0) && back.Int(0) == userId)
            return Result::Fail(Outcome::Conflict, "this player named you as its referrer: a pair is rewarded once");
    }
    auto upd = conn.Prepare("UPDATE users SET referrer = ?2 WHERE id = ?1");
    upd.Bind(1, int64_t{userId}).Bind(2, int64_t{referrerId}).Run();
    // Each side receives the full amount: 50 means 50 for the player and 50 for the referrer, in
    // two ledger rows. With 0 the referrer is still recorded, but no coins move and the ledger
    // gets no row.
    if (coins > 0) {
        Credit(userId, coins, "referral", {}, {}, now);
        Credit(referrerId, coins, "referral", {}, {}, now);
    }
    Touch(userId);
    Touch(referrerId);
    return {};
}

Result TransactionStore::SetPushId(int32_t userId, const std::string& pushId) {
    // A push id names one device, and a device owns one player: another player's is refused, or
    // that player's messages would reach this device. "notset" is the placeholder of a device
    // that has none yet.
    if (pushId != "notset") {
        // The player's own row is left out of the search, so a device may send the same push id
        // again without a conflict.
        auto st = conn.Prepare("SELECT id FROM users WHERE push_id = ?1 AND id <> ?2");
        st.Bind(1, pushId).Bind(2, int64_t{userId});
        if (st.Step()) return Result::Fail(Outcome::Conflict, "this push id is another player's");
    }
    Result set = UpdateUser("UPDATE users SET push_id = ?2 WHERE id = ?1", userId, pushId);
    // Push ids have a read cache apart from the profiles, so the Touch inside UpdateUser is not
    // enough. Without this entry, PushId could go on giving the old id.
    if (set.ok()) touchedPushIds.push_back(userId);
    return set;
}

std::optional<std::string> TransactionStore::PushId(int32_t userId) {
    auto st = conn.Prepare("SELECT push_id FROM users WHERE id = ?1");
    st.Bind(1, int64_t{userId});
    // No such player, a null column and, below, an empty text all come back as nullopt, so the
    // caller gets either an id with some content or none.
    if (!st.Step() || st.IsNull(0)) return std::nullopt;
    std::string id = st.Text(0);
    if (id.empty()) return std::nullopt;
    return id;
}

// --- cities and matches ------------------------------------------------------------------

std::vector<City> TransactionStore::Cities() {
    auto st = conn.Prepare("SELECT id, name, entry_fee, prize FROM cities ORDER BY id");
    std::vector<City> out;
    while (st.Step()) out.push_back({st.Text(0), st.Text(1), I32(st.Int(2)), I32(st.Int(3))});
    return out;
}

Result TransactionStore::SetCity(const City& c) {
    if (c.entryFee < 0 || c.prize < 0) return Result::Fail(Outcome::Invalid, "fee and prize must not be negative");
    // An upsert: a known city id has its name, fee and prize replaced, and a new one is added.
    // Matches already open keep the fee they paid, but FinishMatch reads the prize at settlement,
    // so a new prize applies to them too.
    auto st = conn.Prepare(
        "INSERT INTO cities(id, name, entry_fee, prize) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, entry_fee = excluded.entry_fee, prize = excluded.prize");
    st.Bind(1, c.cityId).Bind(2, c.name).Bind(3, int64_t{c.entryFee}).Bind(4, int64_t{c.prize}).Run();
    everyone = true;  // every profile lists the cities
    return {};
}

// Checks the city, the players and both balances, then inserts the match, charges the fees and
// sets both statuses. `out` is written only on success.
Result TransactionStore::StartMatch(int32_t user1, int32_t user2, const std::string& cityId, int64_t now, Match& out) {
    int64_t fee = 0;
    {
        auto city = conn.Prepare("SELECT entry_fee FROM cities WHERE id = ?1");
        city.Bind(1, cityId);
        if (!city.Step()) return Result::Fail(Outcome::NotFound, "no such city");
        fee = city.Int(0);
    }
    if (user1 == user2) return Result::Fail(Outcome::Invalid, "a player cannot play against themselves");
    if (!IsRealUser(user1)) return Result::Fail(Outcome::NotFound, "no such player");
    if (user2 != kHouseUserId && !IsRealUser(user2)) return Result::Fail(Outcome::NotFound, "no such opponent");
    // Both rows are locked in number order, so two matches of the same players never wait on
    // each other crosswise.
    for (int32_t u : {std::min(user1, user2), std::max(user1, user2)}) {
        // The house pays no fee, so it has no balance to check. For the others, CoinsOf takes the
        // row lock on PostgreSQL, which keeps the balance checked here unchanged until the fee is
        // charged in the second loop.
        if (u == kHouseUserId) continue;
        if (!economy::CanPayEntryFee(CoinsOf(u), fee))
            return Result::Fail(Outcome::NotEnoughCoins, u == user1 ? "not enough coins for the entry fee"
                                                                    : "the opponent has not enough coins for the entry fee");
    }
    int64_t matchId = 0;
    {
        // The match is inserted before the fees are charged because each fee row in the ledger
        // carries the match number; DrawsToday finds the fee again by that number.
        auto ins = conn.Prepare("INSERT INTO matches(city_id, user1, user2, started) VALUES (?1, ?2, ?3, ?4) RETURNING id");
        ins.Bind(1, cityId).Bind(2, int64_t{user1}).Bind(3, int64_t{user2}).Bind(4, now);
        if (!ins.Step()) throw std::runtime_error("a new match got no number");
        matchId = ins.Int(0);
        ins.Run();
    }
    // The status of a playing user encodes the city: "4" gives 3 + 4 = 7. A city id that does not
    // start with a number counts as 0 and gives 3. FinishMatch sets the status to 2 when the match
    // is settled.
    int64_t playing = 3 + std::atoi(cityId.c_str());
    for (int32_t u : {user1, user2}) {
        if (u == kHouseUserId) continue;
        // A free city writes no ledger row, so DrawsToday later finds a fee of 0 for its matches.
        if (fee > 0) Credit(u, -fee, "entry_fee", matchId, {}, now);
        auto st = conn.Prepare("UPDATE users SET status = ?2 WHERE id = ?1");
        st.Bind(1, int64_t{u}).Bind(2, playing).Run();
    }
    Touch(user1);
    Touch(user2);
    out = {I32(matchId), cityId, util::LocalDateTime(now), user1, user2, 0, false};
    return {};
}

std::optional<Match> TransactionStore::LoadMatch(int32_t matchId, bool forUpdate) {
    // On PostgreSQL a settlement locks the match row: a second report of it, on this node or
    // another, waits for the first and then finds it settled.
    const bool lock = forUpdate && conn.dialect() == Dialect::Postgres;
    auto st = lock ? conn.Prepare("SELECT id, city_id, started, user1, user2, finished, winner FROM matches "
                                  "WHERE id = ?1 FOR UPDATE")
                   : conn.Prepare("SELECT id, city_id, started, user1, user2, finished, winner FROM matches WHERE id = ?1");
    st.Bind(1, int64_t{matchId});
    if (!st.Step()) return std::nullopt;
    Match m;
    m.matchId = I32(st.Int(0));
    m.cityId = st.Text(1);
    m.startTime = util::LocalDateTime(st.Int(2));
    m.userId1 = I32(st.Int(3));
    m.userId2 = I32(st.Int(4));
    m.finished = st.Int(5) != 0;
    // The winner reads 0 both for an open match and for a void one; `finished` and `voided` tell
    // them apart.
    m.winner = st.IsNull(6) ? 0 : I32(st.Int(6));
    // A settled match always names its winner (-1 for a draw); one closed without is void.
    m.voided = m.finished && st.IsNull(6);
    return m;
}

std::optional<Match> TransactionStore::GetMatch(int32_t matchId) { return LoadMatch(matchId, false); }

// Settles a match in one pass: it checks the report, closes the row, then for each payout records
// wins and unlocked designs, coins, score and the player's counters. Closing comes first, so that
// nothing is paid unless this call is the one that closed the match.
Result TransactionStore::FinishMatch(int32_t matchId, int32_t reporter, int32_t winner, const Catalogue& catalogue,
                                     int64_t now, int64_t weekStart, Match& out, std::optional<int64_t>* paid) {
    auto m = LoadMatch(matchId, true);
    if (!m) return Result::Fail(Outcome::NotFound, "no such match");
    // This runs before the finished check, so a report that CheckReport refuses is refused for a
    // settled match as well.
    Result allowed = settlement::CheckReport(*m, reporter, winner);
    if (!allowed.ok()) return allowed;
    // A later report ends here with the stored result: no coins or points are given again, and
    // `paid` is left as it was.
    if (m->finished) {
        out = *m;
        return {};
    }
    int64_t prize = 0;
    {
        auto city = conn.Prepare("SELECT prize FROM cities WHERE id = ?1");
        city.Bind(1, m->cityId);
        // If the city's row is gone, the prize stays 0 and the match can still be closed.
        if (city.Step()) prize = city.Int(0);
    }
    {
        // Settled once: the row changes only while it is still open.
        auto fin = conn.Prepare(
            "UPDATE matches SET finished = 1, winner = ?2, finished_at = ?3, reported_by = ?4 WHERE id = ?1 AND finished = 0");
        fin.Bind(1, int64_t{matchId}).Bind(2, int64_t{winner}).Bind(3, now).Bind(4, int64_t{reporter}).Run();
        // No changed row means that another settlement closed the match after it was loaded.
        // Throwing, rather than returning a failure, makes the caller undo this work; the error
        // carries SQLSTATE 40001, the serialization failure, and the same busy mark as a lock
        // conflict.
        if (conn.Changes() != 1) throw DbError("match settled meanwhile", "40001", true);
    }
    // Taken once, so the draws of both players are counted from the same start of day even if the
    // loop below is slow.
    const int64_t dayStart = util::DayStart(now);
    // The rows MatchReward sums for the reporter are the ones written here: none for a loser
    // or for the house's report.
    int64_t paidReporter = 0;
    // The payout is taken by reference because LimitDraw may change it before it is written.
    for (settlement::Payout& p : settlement::Payouts(*m, winner, I32(prize))) {
        // The counts are read before this player's own draw is written further down, so they cover
        // earlier draws and not the one being settled.
        if (winner == -1) settlement::LimitDraw(p, DrawsToday(*m, p.userId, dayStart));
        if (p.won) {
            int32_t total = 0;
            {
                // RETURNING gives the number of wins including this one: a first win inserts 1,
                // and a player with 4 gets 5. Unlocks needs that new total, so the win has to be
                // recorded before the designs are chosen.
                auto wins = conn.Prepare(
                    "INSERT INTO city_wins(user_id, city_id, wins) VALUES (?1, ?2, 1) "
                    "ON CONFLICT(user_id, city_id) DO UPDATE SET wins = city_wins.wins + 1 RETURNING wins");
                wins.Bind(1, int64_t{p.userId}).Bind(2, m->cityId);
                if (wins.Step()) total = I32(wins.Int(0));
                wins.Run();
            }
            for (int32_t design : settlement::Unlocks(catalogue, m->cityId, total)) {
                // The player may already own the design, for instance by buying it. The conflict
                // clause then leaves the row alone instead of failing the whole settlement.
                auto own = conn.Prepare(
                    "INSERT INTO owned_designs(user_id, avatar_id) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
                own.Bind(1, int64_t{p.userId}).Bind(2, int64_t{design}).Run();
            }
        }
        if (p.coins > 0) Credit(p.userId, p.coins, p.reason, matchId, {}, now);
        if (p.coins > 0 && p.userId == reporter) paidReporter += p.coins;
        if (p.points > 0) {
            int64_t reached = 0;
            {
                // The number of the score event serves as the moment the score was reached, finer
                // than a timestamp in seconds. Both tables below store it, and the rankings break
                // ties with it: of two players with 6 points, the one whose last event is 40
                // stands ahead of the one at 52.
                auto ev = conn.Prepare(
                    "INSERT INTO score_events(user_id, points, match_id, at) VALUES (?1, ?2, ?3, ?4) RETURNING id");
                ev.Bind(1, int64_t{p.userId}).Bind(2, int64_t{p.points}).Bind(3, int64_t{matchId}).Bind(4, now);
                if (ev.Step()) reached = ev.Int(0);
                ev.Run();
            }
            // Running sums are kept here and per week so that a ranking need not add up the
            // events. `reached` is overwritten together with the score and thus belongs to the
            // latest points.
            auto total = conn.Prepare(
                "INSERT INTO score_totals(user_id, score, reached) VALUES (?1, ?2, ?3) "
                "ON CONFLICT(user_id) DO UPDATE SET score = score_totals.score + excluded.score, "
                "reached = excluded.reached");
            total.Bind(1, int64_t{p.userId}).Bind(2, int64_t{p.points}).Bind(3, reached).Run();
            auto week = conn.Prepare(
                "INSERT INTO score_weeks(week_start, user_id, score, reached) VALUES (?1, ?2, ?3, ?4) "
                "ON CONFLICT(week_start, user_id) DO UPDATE SET score = score_weeks.score + excluded.score, "
                "reached = excluded.reached");
            week.Bind(1, weekStart).Bind(2, int64_t{p.userId}).Bind(3, int64_t{p.points}).Bind(4, reached).Run();
        }
        // Applies to every payout entry, including one without coins or points.
        auto upd = conn.Prepare("UPDATE users SET match_count = match_count + 1, status = 2 WHERE id = ?1");
        upd.Bind(1, int64_t{p.userId}).Run();
    }
    Touch(m->userId1);
    Touch(m->userId2);
    m->finished = true;
    m->winner = winner;
    out = *m;
    if (paid) *paid = paidReporter;
    return {};
}

// Sums just what the settlement paid. With an entry fee of -100 and a prize of 180 in the ledger,
// the answer is 180, not 80, because the fee has a reason that is not listed. It is 0 when there
// are no such rows.
int64_t TransactionStore::MatchReward(int32_t userId, int32_t matchId) {
    auto st = conn.Prepare(
        "SELECT COALESCE(SUM(amount), 0) FROM ledger WHERE user_id = ?1 AND match_id = ?2 "
        "AND reason IN ('prize', 'draw', 'draw_fee_back')");
    st.Bind(1, int64_t{userId}).Bind(2, int64_t{matchId});
    return st.Step() ? st.Int(0) : 0;
}

// Gathers what LimitDraw needs for one player: draws rewarded since `dayStart`, those against this
// same opponent, and the fee paid for this match. Draws are counted through their ledger rows, so
// one that paid nothing does not count.
settlement::DrawsToday TransactionStore::DrawsToday(const Match& m, int32_t userId, int64_t dayStart) {
    settlement::DrawsToday today;
    const int32_t opponent = m.userId1 == userId ? m.userId2 : m.userId1;
    {
        auto st = conn.Prepare("SELECT COUNT(*) FROM ledger WHERE user_id = ?1 AND reason = 'draw' AND at >= ?2");
        st.Bind(1, int64_t{userId}).Bind(2, dayStart);
        if (st.Step()) today.byPlayer = I32(st.Int(0));
    }
    if (opponent != kHouseUserId) {
        // Either player may have been user1, so both seatings are matched. Against the house this
        // query is skipped and `byPair` keeps its initial value.
        auto st = conn.Prepare(
            "SELECT COUNT(*) FROM ledger l JOIN matches m ON m.id = l.match_id WHERE l.user_id = ?1 "
            "AND l.reason = 'draw' AND l.at >= ?3 AND ((m.user1 = ?1 AND m.user2 = ?2) OR (m.user1 = ?2 AND m.user2 = ?1))");
        st.Bind(1, int64_t{userId}).Bind(2, int64_t{opponent}).Bind(3, dayStart);
        if (st.Step()) today.byPair = I32(st.Int(0));
    }
    {
        // Fees are stored as negative amounts, so the sum is negated: -100 gives 100. The ledger
        // is used rather than the city because SetCity may have changed the fee since the match
        // began.
        auto st = conn.Prepare(
            "SELECT COALESCE(-SUM(amount), 0) FROM ledger WHERE user_id = ?1 AND match_id = ?2 AND reason = 'entry_fee'");
        st.Bind(1, int64_t{userId}).Bind(2, int64_t{m.matchId});
        if (st.Step()) today.feePaid = st.Int(0);
    }
    return today;
}

// --- rankings ----------------------------------------------------------------------------

std::vector<LeaderboardRow> TransactionStore::Leaderboard(int64_t week, int32_t limit) {
    std::vector<LeaderboardRow> out;
    auto collect = [&](Statement& st) {
        // The rank follows from the rows already collected: the first row finds the list empty and
        // gets 1. Players with equal scores therefore still get different ranks, in the order of
        // the query.
        while (st.Step())
            out.push_back({I32(st.Int(0)), st.Text(1), I32(st.Int(2)), I32(st.Int(3)), I32(static_cast<int64_t>(out.size()) + 1)});
    };
    if (week == 0) {
        auto st = conn.Prepare(
            "SELECT s.user_id, u.alias, u.avatar_id, s.score FROM score_totals s JOIN users u ON u.id = s.user_id "
            "WHERE s.user_id <> 65 ORDER BY s.score DESC, s.reached ASC LIMIT ?1");
        st.Bind(1, int64_t{limit});
        collect(st);
    } else {
        auto st = conn.Prepare(
            "SELECT s.user_id, u.alias, u.avatar_id, s.score FROM score_weeks s JOIN users u ON u.id = s.user_id "
            "WHERE s.week_start = ?1 AND s.user_id <> 65 ORDER BY s.score DESC, s.reached ASC LIMIT ?2");
        st.Bind(1, week).Bind(2, int64_t{limit});
        collect(st);
    }
    return out;
}

// Gives the row even to a player without points or without a user record. The rank is one more
// than the number of players ahead, by the same order that Leaderboard uses.
LeaderboardRow TransactionStore::LeaderboardRowOf(int32_t userId, int64_t week) {
    LeaderboardRow row;
    row.userId = userId;
    {
        auto u = conn.Prepare("SELECT alias, avatar_id FROM users WHERE id = ?1");
        u.Bind(1, int64_t{userId});
        if (u.Step()) {
            row.alias = u.Text(0);
            row.avatarId = I32(u.Int(1));
        }
    }
    int64_t score = 0, reached = 0;
    {
        // The comparison of ?1 with 0 is true whenever this variant is chosen. It keeps ?1 in the
        // text so that both variants take the same parameters and can share the bindings below.
        auto mine = week == 0
                        ? conn.Prepare("SELECT score, reached FROM score_totals WHERE user_id = ?2 AND CAST(?1 AS BIGINT) = 0")
                        : conn.Prepare("SELECT score, reached FROM score_weeks WHERE week_start = ?1 AND user_id = ?2");
        mine.Bind(1, week).Bind(2, int64_t{userId});
        if (mine.Step()) {
            score = mine.Int(0);
            reached = mine.Int(1);
        }
    }
    row.score = I32(score);
    // Players without points share the place after everyone who has some.
    auto ahead =
        week == 0 ? conn.Prepare("SELECT COUNT(*) FROM score_totals WHERE CAST(?1 AS BIGINT) = 0 AND user_id <> 65 "
                                 "AND user_id <> ?2 AND (score > ?3 OR (score = ?3 AND ?3 > 0 AND reached < ?4))")
                  : conn.Prepare("SELECT COUNT(*) FROM score_weeks WHERE week_start = ?1 AND user_id <> 65 "
                                 "AND user_id <> ?2 AND (score > ?3 OR (score = ?3 AND ?3 > 0 AND reached < ?4))");
    // With 6 points reached at event 52, a player is behind one with 9 points and one with 6 at
    // event 40, but not one with 6 at event 60: two ahead, so rank 3. With 0 points the tie rule
    // is switched off, so if five players have points, everyone without any gets rank 6.
    ahead.Bind(1, week).Bind(2, int64_t{userId}).Bind(3, score).Bind(4, reached);
    row.rank = I32((ahead.Step() ? ahead.Int(0) : 0) + 1);
    return row;
}

// --- friends -----------------------------------------------------------------------------

std::vector<Friend> TransactionStore::Friends(int32_t userId) {
    // The CASE picks the other player of the pair, whichever side `userId` is on. Accepted
    // friendships are listed for both sides, and a waiting request only for the player it was sent
    // to; declined ones are left out.
    auto st = conn.Prepare(
        "SELECT f.id, f.state, u.id, u.alias, u.avatar_id, u.status FROM friendships f "
        "JOIN users u ON u.id = CASE WHEN f.from_user = ?1 THEN f.to_user ELSE f.from_user END "
        "WHERE (f.from_user = ?1 OR f.to_user = ?1) AND u.id <> 65 "
        "  AND (f.state = 1 OR (f.state = 0 AND f.to_user = ?1)) ORDER BY f.id");
    st.Bind(1, int64_t{userId});
    std::vector<Friend> out;
    while (st.Step()) {
        Friend f;
        f.friendshipId = I32(st.Int(0));
        // The query lets through states 1 and 0, so 4 here stands for a request waiting for this
        // player's answer.
        f.state = st.Int(1) == 1 ? 1 : 4;
        f.userId = I32(st.Int(2));
        f.alias = st.Text(3);
        f.avatarId = I32(st.Int(4));
        f.status = I32(st.Int(5));
        out.push_back(std::move(f));
    }
    return out;
}

// A pair has one row whichever way the request went, found by its smaller and larger number: 9
// asking 4 looks for lo 4 and hi 9, just as 4 asking 9 does. The stored state is 0 while waiting,
// 1 when accepted and 2 when declined.
Result TransactionStore::RequestFriend(int32_t from, int32_t to, int32_t& friendshipId) {
    if (from == to) return Result::Fail(Outcome::Invalid, "a player cannot befriend themselves");
    if (!IsRealUser(from) || !IsRealUser(to)) return Result::Fail(Outcome::NotFound, "no such player");
    int64_t lo = std::min(from, to), hi = std::max(from, to);
    std::optional<int64_t> existing;
    {
        auto find = conn.dialect() == Dialect::Postgres
                        ? conn.Prepare("SELECT id, state FROM friendships WHERE lo = ?1 AND hi = ?2 FOR UPDATE")
                        : conn.Prepare("SELECT id, state FROM friendships WHERE lo = ?1 AND hi = ?2");
        find.Bind(1, lo).Bind(2, hi);
        if (find.Step()) {
            int64_t state = find.Int(1);
            if (state == 1) return Result::Fail(Outcome::Conflict, "already friends");
            if (state == 0) return Result::Fail(Outcome::Conflict, "a request between these players is waiting");
            existing = find.Int(0);
        }
    }
    // Noted after the last refusal, since both branches below change the row. The key drops the
    // pair's cached entry for FriendshipOf.
    touchedFriendships.push_back(FriendshipKey(from, to));
    if (existing) {
        // A declined request may be asked again.
        auto upd = conn.Prepare("UPDATE friendships SET from_user = ?2, to_user = ?3, state = 0 WHERE id = ?1");
        upd.Bind(1, *existing).Bind(2, int64_t{from}).Bind(3, int64_t{to}).Run();
        friendshipId = I32(*existing);
    } else {
        auto ins = conn.Prepare(
            "INSERT INTO friendships(from_user, to_user, state, lo, hi) VALUES (?1, ?2, 0, ?3, ?4) RETURNING id");
        ins.Bind(1, int64_t{from}).Bind(2, int64_t{to}).Bind(3, lo).Bind(4, hi);
        if (!ins.Step()) throw std::runtime_error("a new friend request got no number");
        friendshipId = I32(ins.Int(0));
        ins.Run();
    }
    return {};
}

Result TransactionStore::RespondFriend(int32_t friendshipId, int32_t responder, bool accept) {
    {
        auto find = conn.dialect() == Dialect::Postgres
                        ? conn.Prepare("SELECT to_user, state, from_user FROM friendships WHERE id = ?1 FOR UPDATE")
                        : conn.Prepare("SELECT to_user, state, from_user FROM friendships WHERE id = ?1");
        find.Bind(1, int64_t{friendshipId});
        if (!find.Step()) return Result::Fail(Outcome::NotFound, "no such friend request");
        if (find.Int(0) != responder) return Result::Fail(Outcome::Forbidden, "only the addressee may answer");
        // A request is answered once: after a yes or a no the state is no longer 0, so a second
        // answer cannot turn it around.
        if (find.Int(1) != 0) return Result::Fail(Outcome::Conflict, "the request was already answered");
        // Recorded while the row is still at hand, because the sender's number is known only from
        // it.
        touchedFriendships.push_back(FriendshipKey(I32(find.Int(2)), responder));
    }
    auto upd = conn.Prepare("UPDATE friendships SET state = ?2 WHERE id = ?1");
    upd.Bind(1, int64_t{friendshipId}).Bind(2, int64_t{accept ? 1 : 2}).Run();
    return {};
}

bool TransactionStore::Related(int32_t a, int32_t b) {
    // State 2 is left out, so a declined request does not make two players related, although
    // FriendshipOf still returns its row.
    auto st = conn.Prepare("SELECT 1 FROM friendships WHERE lo = ?1 AND hi = ?2 AND state IN (0, 1)");
    st.Bind(1, int64_t{std::min(a, b)}).Bind(2, int64_t{std::max(a, b)});
    return st.Step();
}

std::optional<Friendship> TransactionStore::FriendshipOf(int32_t a, int32_t b) {
    auto st = conn.Prepare("SELECT id, from_user, to_user, state FROM friendships WHERE lo = ?1 AND hi = ?2");
    st.Bind(1, int64_t{std::min(a, b)}).Bind(2, int64_t{std::max(a, b)});
    if (!st.Step()) return std::nullopt;
    return Friendship{I32(st.Int(0)), I32(st.Int(1)), I32(st.Int(2)), I32(st.Int(3))};
}

// --- daily reward ------------------------------------------------------------------------

DailyReward TransactionStore::ClaimDaily(int32_t userId, int64_t now, int64_t intervalSeconds,
                                         const std::vector<int32_t>& amounts) {
    DailyReward out;
    // Besides finding an unknown player, this locks the player's row on PostgreSQL, so two claims
    // at the same moment cannot both pass the interval check below.
    if (CoinsOf(userId) < 0) throw std::runtime_error("no such player");
    {
        auto last = conn.Prepare(
            "SELECT id, amounts, at FROM daily_rewards WHERE user_id = ?1 ORDER BY at DESC, id DESC LIMIT 1");
        last.Bind(1, int64_t{userId});
        if (last.Step()) {
            int64_t at = last.Int(2);
            // With the last reward at 1000 and an interval of 86400, a claim at 87399 is refused
            // and one at 87400 is granted. A refusal returns the earlier reward's number, amounts
            // and time and writes nothing.
            if (now < at + intervalSeconds) {
                out.granted = false;
                out.rewardId = I32(last.Int(0));
                out.amounts = SplitInts(last.Text(1));
                out.at = at;
                return out;
            }
        }
    }
    int64_t rewardId = 0;
    {
        auto ins = conn.Prepare("INSERT INTO daily_rewards(user_id, amounts, at) VALUES (?1, ?2, ?3) RETURNING id");
        ins.Bind(1, int64_t{userId}).Bind(2, JoinInts(amounts)).Bind(3, now);
        if (ins.Step()) rewardId = ins.Int(0);
        ins.Run();
    }
    int64_t sum = 0;
    for (int32_t a : amounts) sum += a;
    // The amounts are paid as one ledger row: {50, 100} credits 150, with the reward's number in
    // the purchase column. A sum of 0 pays nothing, but the reward row is already written and the
    // interval starts anew.
    if (sum > 0) Credit(userId, sum, "daily_reward", {}, rewardId, now);
    Touch(userId);
    out.granted = true;
    out.amounts = amounts;
    out.at = now;
    out.rewardId = I32(rewardId);
    return out;
}

// --- configuration -----------------------------------------------------------------------

std::vector<ConfigEntry> TransactionStore::Configs() {
    auto st = conn.Prepare("SELECT id, key, value FROM configs ORDER BY id");
    std::vector<ConfigEntry> out;
    while (st.Step()) out.push_back({I32(st.Int(0)), st.Text(1), st.Text(2)});
    return out;
}

std::optional<std::string> TransactionStore::Config(const std::string& key) {
    auto st = conn.Prepare("SELECT value FROM configs WHERE key = ?1");
    st.Bind(1, key);
    // A missing key gives nullopt, while a key stored with an empty value gives an empty string.
    if (!st.Step()) return std::nullopt;
    return st.Text(0);
}

void TransactionStore::SetConfig(const std::string& key, const std::string& value) {
    // Replacing the value leaves the row and its number in place, so the order that Configs
    // returns does not change.
    auto st = conn.Prepare(
        "INSERT INTO configs(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.Bind(1, key).Bind(2, value).Run();
}

std::vector<Campaign> TransactionStore::Campaigns() {
    auto st = conn.Prepare("SELECT id, title, description, url FROM campaigns ORDER BY id");
    std::vector<Campaign> out;
    while (st.Step()) out.push_back({I32(st.Int(0)), st.Text(1), st.Text(2), st.Text(3)});
    return out;
}

int32_t TransactionStore::AddCampaign(const Campaign& c) {
    auto st = conn.Prepare("INSERT INTO campaigns(title, description, url) VALUES (?1, ?2, ?3) RETURNING id");
    st.Bind(1, c.title).Bind(2, c.description).Bind(3, c.url);
    int32_t id = st.Step() ? I32(st.Int(0)) : 0;
    st.Run();
    return id;
}

bool TransactionStore::RemoveCampaign(int32_t id) {
    auto st = conn.Prepare("DELETE FROM campaigns WHERE id = ?1");
    st.Bind(1, int64_t{id}).Run();
    return conn.Changes() > 0;
}

// --- analytics ---------------------------------------------------------------------------

int TransactionStore::AddAnalytics(const std::string& deviceHash, const std::vector<AnalyticsEvent>& events,
                                   int64_t now) {
    int stored = 0;
    for (const AnalyticsEvent& e : events) {
        // The event id decides: an id already stored, even earlier in this same batch, is skipped
        // and the first copy stays as it was.
        auto st = conn.Prepare(
            "INSERT INTO analytics_events(event_id, device_hash, user_id, name, params, happened, received) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(event_id) DO NOTHING");
        st.Bind(1, e.id).Bind(2, deviceHash).Bind(3, e.userId).Bind(4, e.name).Bind(5, e.params).Bind(6, e.time)
            .Bind(7, now).Run();
        // A skipped insert changes no row. A batch of three events with one already known
        // therefore returns 2.
        stored += conn.Changes() > 0 ? 1 : 0;
    }
    return stored;
}

std::vector<AnalyticsCount> TransactionStore::AnalyticsCounts() {
    auto st = conn.Prepare("SELECT name, COUNT(*) FROM analytics_events GROUP BY name ORDER BY name");
    std::vector<AnalyticsCount> out;
    while (st.Step()) out.push_back({st.Text(0), st.Int(1)});
    return out;
}

// --- audit -------------------------------------------------------------------------------

std::vector<LedgerEntry> TransactionStore::Ledger(int32_t userId) {
    auto st = conn.Prepare(
        "SELECT id, user_id, amount, reason, match_id, purchase_id, at FROM ledger WHERE user_id = ?1 ORDER BY id");
    st.Bind(1, int64_t{userId});
    std::vector<LedgerEntry> out;
    while (st.Step()) {
        LedgerEntry e;
        e.id = st.Int(0);
        e.userId = I32(st.Int(1));
        e.amount = st.Int(2);
        e.reason = st.Text(3);
        // Null columns leave the optional fields unset, so an entry without a match or purchase
        // differs from one that carries the number 0.
        if (!st.IsNull(4)) e.matchId = st.Int(4);
        if (!st.IsNull(5)) e.purchaseId = st.Int(5);
        e.at = st.Int(6);
        out.push_back(std::move(e));
    }
    return out;
}

std::pair<int64_t, int64_t> TransactionStore::CoinTotals() {
    // Both sums come from one statement and so from the same state of the data; two separate reads
    // could fall on either side of a commit. The outer SELECT yields exactly one row even when the
    // tables are empty.
    auto st = conn.Prepare(
        "SELECT (SELECT COALESCE(SUM(coins), 0) FROM users), (SELECT COALESCE(SUM(amount), 0) FROM ledger)");
    st.Step();
    return {st.Int(0), st.Int(1)};
}

// --- helpers -----------------------------------------------------------------------------

void TransactionStore::Credit(int32_t userId, int64_t amount, const char* reason, std::optional<int64_t> matchId,
                              std::optional<int64_t> purchaseId, int64_t now) {
    // Balance and ledger change together here, and no other statement in these operations alters
    // the coins of an existing player. The amount may be negative and the balance is not checked,
    // so a caller that debits must first compare it with CoinsOf. Marking the player with Touch is
    // left to the caller too.
    auto upd = conn.Prepare("UPDATE users SET coins = coins + ?2 WHERE id = ?1");
    upd.Bind(1, int64_t{userId}).Bind(2, amount).Run();
    auto led = conn.Prepare(
        "INSERT INTO ledger(user_id, amount, reason, match_id, purchase_id, at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    led.Bind(1, int64_t{userId}).Bind(2, amount).Bind(3, std::string_view(reason)).Bind(4, matchId)
        .Bind(5, purchaseId).Bind(6, now).Run();
}

int64_t TransactionStore::CoinsOf(int32_t userId) {
    // On PostgreSQL the player's row stays locked to the end of the transaction: whatever is
    // decided from the coins read here holds until it commits. (SQLite has one writer.)
    auto st = conn.dialect() == Dialect::Postgres ? conn.Prepare("SELECT coins FROM users WHERE id = ?1 FOR UPDATE")
                                                  : conn.Prepare("SELECT coins FROM users WHERE id = ?1");
    st.Bind(1, int64_t{userId});
    // Returns -1 for an unknown player, which callers tell apart from an empty wallet by testing
    // for less than 0.
    return st.Step() ? st.Int(0) : -1;
}

// The house has a number but is not accepted as a referrer or a friend, so it is refused without
// asking the database. StartMatch admits it as the second player through a check of its own.
bool TransactionStore::IsRealUser(int32_t userId) {
    if (userId == kHouseUserId) return false;
    auto st = conn.Prepare("SELECT 1 FROM users WHERE id = ?1");
    st.Bind(1, int64_t{userId});
    return st.Step();
}

}  // namespace korvish::store
