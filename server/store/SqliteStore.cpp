// The SQLite store: one writer connection behind a lock (SQLite takes one writer at a time
// anyway; queueing in process avoids busy retries) and a pool of reader connections, which WAL
// lets run beside the writer.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <unordered_map>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/store/Sqlite.h"
#include "server/store/Store.h"
#include "server/util/Time.h"

namespace korvish::store {

namespace {

// Each entry moves the schema one version on; the version is kept in PRAGMA user_version.
const char* const kMigrations[] = {
    R"SQL(
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  device_hash TEXT UNIQUE,
  alias TEXT NOT NULL,
  avatar_id INTEGER NOT NULL DEFAULT 0,
  coins INTEGER NOT NULL DEFAULT 0 CHECK (coins >= 0),
  email TEXT NOT NULL DEFAULT '',
  xp INTEGER NOT NULL DEFAULT 0,
  match_count INTEGER NOT NULL DEFAULT 0,
  referrer INTEGER,
  status INTEGER NOT NULL DEFAULT 1,
  push_id TEXT,
  created INTEGER NOT NULL);
CREATE TABLE city_wins(
  user_id INTEGER NOT NULL REFERENCES users(id),
  city_id TEXT NOT NULL,
  wins INTEGER NOT NULL,
  PRIMARY KEY (user_id, city_id));
CREATE TABLE owned_designs(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  avatar_id INTEGER NOT NULL,
  UNIQUE (user_id, avatar_id));
CREATE TABLE cities(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  entry_fee INTEGER NOT NULL CHECK (entry_fee >= 0),
  prize INTEGER NOT NULL CHECK (prize >= 0));
CREATE TABLE matches(
  id INTEGER PRIMARY KEY,
  city_id TEXT NOT NULL,
  user1 INTEGER NOT NULL REFERENCES users(id),
  user2 INTEGER NOT NULL REFERENCES users(id),
  started INTEGER NOT NULL,
  finished INTEGER NOT NULL DEFAULT 0,
  winner INTEGER,
  finished_at INTEGER,
  reported_by INTEGER);
CREATE TABLE ledger(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  amount INTEGER NOT NULL,
  reason TEXT NOT NULL,
  match_id INTEGER,
  purchase_id INTEGER,
  at INTEGER NOT NULL);
CREATE INDEX ledger_user ON ledger(user_id);
CREATE TABLE score_events(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  points INTEGER NOT NULL,
  match_id INTEGER NOT NULL,
  at INTEGER NOT NULL);
CREATE INDEX score_events_at ON score_events(at);
CREATE INDEX score_events_user ON score_events(user_id);
CREATE TABLE friendships(
  id INTEGER PRIMARY KEY,
  from_user INTEGER NOT NULL REFERENCES users(id),
  to_user INTEGER NOT NULL REFERENCES users(id),
  state INTEGER NOT NULL,
  lo INTEGER NOT NULL,
  hi INTEGER NOT NULL,
  UNIQUE (lo, hi));
CREATE INDEX friendships_to ON friendships(to_user);
CREATE INDEX friendships_from ON friendships(from_user);
CREATE TABLE daily_rewards(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  amounts TEXT NOT NULL,
  at INTEGER NOT NULL);
CREATE INDEX daily_rewards_user ON daily_rewards(user_id, at);
CREATE TABLE configs(
  id INTEGER PRIMARY KEY,
  key TEXT NOT NULL UNIQUE,
  value TEXT NOT NULL);
CREATE TABLE campaigns(
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  url TEXT NOT NULL);
CREATE TABLE replays(
  device_hash TEXT NOT NULL,
  key TEXT NOT NULL,
  request TEXT NOT NULL,
  answer TEXT NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (device_hash, key));
CREATE INDEX replays_at ON replays(at);

INSERT INTO users(id, device_hash, alias, coins, created) VALUES (65, NULL, 'Korvish', 0, strftime('%s','now'));
-- Rasht is the starter city: a new player's 200 coins pay for ten matches there.
INSERT INTO cities(id, name, entry_fee, prize) VALUES
  ('1', 'شیراز', 100, 180),
  ('2', 'هرمز', 300, 540),
  ('3', 'اصفهان', 1000, 1800),
  ('4', 'رشت', 20, 36);
INSERT INTO configs(key, value) VALUES
  ('AppVersion', '1.0'),
  ('ServerIP', '127.0.0.1'),
  ('IntroducedBy', '100'),
  ('RewardsHours', '24');
)SQL",
    // Running totals, so that ranking reads an index instead of summing every result.
    R"SQL(
CREATE TABLE score_totals(
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  score INTEGER NOT NULL,
  reached INTEGER NOT NULL);
CREATE INDEX score_totals_rank ON score_totals(score DESC, reached ASC);
CREATE TABLE score_weeks(
  week_start INTEGER NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id),
  score INTEGER NOT NULL,
  reached INTEGER NOT NULL,
  PRIMARY KEY (week_start, user_id));
CREATE INDEX score_weeks_rank ON score_weeks(week_start, score DESC, reached ASC);
INSERT INTO score_totals(user_id, score, reached)
  SELECT user_id, SUM(points), MAX(id) FROM score_events WHERE user_id <> 65 GROUP BY user_id;
-- Results are now read only through the totals; their indexes only slowed every settlement.
DROP INDEX score_events_at;
DROP INDEX score_events_user;
)SQL",
    // Analytics events from the game, one row per event id.
    R"SQL(
CREATE TABLE IF NOT EXISTS analytics_events(
  event_id TEXT PRIMARY KEY,
  device_hash TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  params TEXT NOT NULL,
  happened INTEGER NOT NULL,
  received INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS analytics_events_name ON analytics_events(name);
)SQL",
};

constexpr int kSchemaVersion = sizeof(kMigrations) / sizeof(kMigrations[0]);

std::string JoinInts(const std::vector<int32_t>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) s += ',';
        s += std::to_string(v[i]);
    }
    return s;
}

std::vector<int32_t> SplitInts(const std::string& s) {
    std::vector<int32_t> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t comma = s.find(',', pos);
        if (comma == std::string::npos) comma = s.size();
        out.push_back(std::stoi(s.substr(pos, comma - pos)));
        pos = comma + 1;
    }
    return out;
}

struct Settlement {
    int32_t matchId;
    int32_t reporter;
    int32_t winner;
    const Catalogue* catalogue;
    int64_t now;
    int64_t weekStart;
    Match out{};
    Result result{};
    std::exception_ptr error{};
    bool done = false;
};

class SqliteStore final : public Store {
public:
    SqliteStore(const std::string& path, int readers) {
        writer = std::make_unique<Connection>(path, true);
        Migrate();
        for (int i = 0; i < std::max(readers, 1); ++i) idle.push_back(std::make_unique<Connection>(path, false));
    }

    // --- players -------------------------------------------------------------------------
    std::optional<int32_t> UserOfDevice(const std::string& deviceHash) override {
        auto r = Reader();
        auto st = r->Prepare("SELECT id FROM users WHERE device_hash = ?1");
        st.Bind(1, deviceHash);
        if (!st.Step()) return std::nullopt;
        return static_cast<int32_t>(st.Int(0));
    }

    User InitUser(const std::string& deviceHash, const NewPlayer& defaults, int64_t now) override {
        // A returning device is the common case; it needs no write.
        if (auto known = UserOfDevice(deviceHash))
            if (auto user = GetUser(*known)) return *user;
        {
            std::lock_guard lock(writeMutex);
            Transaction tx(*writer);
            auto find = writer->Prepare("SELECT id FROM users WHERE device_hash = ?1");
            find.Bind(1, deviceHash);
            if (!find.Step()) {
                auto ins = writer->Prepare(
                    "INSERT INTO users(device_hash, alias, coins, created) VALUES (?1, ?2, 0, ?3)");
                ins.Bind(1, deviceHash).Bind(2, defaults.alias).Bind(3, now).Run();
                int64_t id = writer->LastInsertId();
                if (defaults.coins != 0) Credit(static_cast<int32_t>(id), defaults.coins, "welcome", {}, {}, now);
                for (int32_t d : defaults.designs) {
                    auto own = writer->Prepare("INSERT INTO owned_designs(user_id, avatar_id) VALUES (?1, ?2)");
                    own.Bind(1, id).Bind(2, int64_t{d}).Run();
                }
            }
            tx.Commit();
        }
        auto id = UserOfDevice(deviceHash);
        if (!id) throw std::runtime_error("player vanished after being made");
        return *GetUser(*id);
    }

    std::optional<User> GetUser(int32_t userId) override {
        NoticeOutsideWrites();
        CacheShard& shard = ShardOf(userId);
        uint64_t generation;
        {
            std::shared_lock lock(shard.mutex);
            if (auto it = shard.users.find(userId); it != shard.users.end()) return it->second;
            generation = shard.generation;
        }
        auto user = LoadUserSnapshot(userId);
        if (user) {
            // A write that landed while we read bumped the generation: our copy may be older.
            std::unique_lock lock(shard.mutex);
            if (shard.generation == generation) shard.users.emplace(userId, *user);
        }
        return user;
    }

    std::optional<User> LoadUserSnapshot(int32_t userId) {
        auto r = Reader();
        // One snapshot for the player row, the wins and the designs.
        r->Exec("BEGIN");
        try {
            auto u = LoadUser(*r, userId);
            r->Exec("COMMIT");
            return u;
        } catch (...) {
            sqlite3_exec(r->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    Result SetAlias(int32_t userId, const std::string& alias) override {
        return SimpleUpdate("UPDATE users SET alias = ?2 WHERE id = ?1", userId, alias);
    }

    Result SetStatus(int32_t userId, int32_t status) override {
        std::lock_guard lock(writeMutex);
        auto st = writer->Prepare("UPDATE users SET status = ?2 WHERE id = ?1");
        st.Bind(1, int64_t{userId}).Bind(2, int64_t{status}).Run();
        if (writer->Changes() == 0) return Result::Fail(Outcome::NotFound, "no such player");
        Forget(userId);
        return {};
    }

    Result SetAvatar(int32_t userId, int32_t avatarId) override {
        std::lock_guard lock(writeMutex);
        Transaction tx(*writer);
        auto own = writer->Prepare("SELECT 1 FROM owned_designs WHERE user_id = ?1 AND avatar_id = ?2");
        own.Bind(1, int64_t{userId}).Bind(2, int64_t{avatarId});
        if (!own.Step()) return Result::Fail(Outcome::Forbidden, "design not owned");
        auto st = writer->Prepare("UPDATE users SET avatar_id = ?2 WHERE id = ?1");
        st.Bind(1, int64_t{userId}).Bind(2, int64_t{avatarId}).Run();
        tx.Commit();
        Forget(userId);
        return {};
    }

    Result BuyDesign(int32_t userId, int32_t avatarId, int32_t price, int64_t now) override {
        std::lock_guard lock(writeMutex);
        Transaction tx(*writer);
        auto own = writer->Prepare("SELECT 1 FROM owned_designs WHERE user_id = ?1 AND avatar_id = ?2");
        own.Bind(1, int64_t{userId}).Bind(2, int64_t{avatarId});
        if (own.Step()) return Result::Fail(Outcome::Conflict, "design already owned");
        int64_t coins = CoinsOf(userId);
        if (coins < 0) return Result::Fail(Outcome::NotFound, "no such player");
        if (coins < price) return Result::Fail(Outcome::NotEnoughCoins, "not enough coins");
        auto ins = writer->Prepare("INSERT INTO owned_designs(user_id, avatar_id) VALUES (?1, ?2)");
        ins.Bind(1, int64_t{userId}).Bind(2, int64_t{avatarId}).Run();
        int64_t purchase = writer->LastInsertId();
        Credit(userId, -int64_t{price}, "purchase", {}, purchase, now);
        tx.Commit();
        Forget(userId);
        return {};
    }

    Result SetReferrer(int32_t userId, int32_t referrerId, int32_t coins, int64_t now) override {
        std::lock_guard lock(writeMutex);
        Transaction tx(*writer);
        auto st = writer->Prepare("SELECT referrer FROM users WHERE id = ?1");
        st.Bind(1, int64_t{userId});
        if (!st.Step()) return Result::Fail(Outcome::NotFound, "no such player");
        if (!st.IsNull(0)) return Result::Fail(Outcome::Conflict, "referrer already named");
        if (!IsRealUser(referrerId)) return Result::Fail(Outcome::NotFound, "no such referrer");
        auto upd = writer->Prepare("UPDATE users SET referrer = ?2 WHERE id = ?1");
        upd.Bind(1, int64_t{userId}).Bind(2, int64_t{referrerId}).Run();
        if (coins > 0) {
            Credit(userId, coins, "referral", {}, {}, now);
            Credit(referrerId, coins, "referral", {}, {}, now);
        }
        tx.Commit();
        Forget(userId);
        Forget(referrerId);
        return {};
    }

    Result SetPushId(int32_t userId, const std::string& pushId) override {
        return SimpleUpdate("UPDATE users SET push_id = ?2 WHERE id = ?1", userId, pushId);
    }

    std::optional<std::string> PushId(int32_t userId) override {
        auto r = Reader();
        auto st = r->Prepare("SELECT push_id FROM users WHERE id = ?1");
        st.Bind(1, int64_t{userId});
        if (!st.Step() || st.IsNull(0)) return std::nullopt;
        std::string id = st.Text(0);
        if (id.empty()) return std::nullopt;
        return id;
    }

    // --- cities and matches --------------------------------------------------------------
    std::vector<City> Cities() override {
        auto r = Reader();
        auto st = r->Prepare("SELECT id, name, entry_fee, prize FROM cities ORDER BY id");
        std::vector<City> out;
        while (st.Step())
            out.push_back({st.Text(0), st.Text(1), static_cast<int32_t>(st.Int(2)), static_cast<int32_t>(st.Int(3))});
        return out;
    }

    Result SetCity(const City& c) override {
        if (c.entryFee < 0 || c.prize < 0) return Result::Fail(Outcome::Invalid, "fee and prize must not be negative");
        std::lock_guard lock(writeMutex);
        auto st = writer->Prepare(
            "INSERT INTO cities(id, name, entry_fee, prize) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT(id) DO UPDATE SET name = excluded.name, entry_fee = excluded.entry_fee, prize = excluded.prize");
        st.Bind(1, c.cityId).Bind(2, c.name).Bind(3, int64_t{c.entryFee}).Bind(4, int64_t{c.prize}).Run();
        ForgetAll();  // every profile lists the cities
        return {};
    }

    Result StartMatch(int32_t user1, int32_t user2, const std::string& cityId, int64_t now, Match& out) override {
        std::lock_guard lock(writeMutex);
        Transaction tx(*writer);
        auto city = writer->Prepare("SELECT entry_fee FROM cities WHERE id = ?1");
        city.Bind(1, cityId);
        if (!city.Step()) return Result::Fail(Outcome::NotFound, "no such city");
        int64_t fee = city.Int(0);
        if (user1 == user2) return Result::Fail(Outcome::Invalid, "a player cannot play against themselves");
        if (!IsRealUser(user1)) return Result::Fail(Outcome::NotFound, "no such player");
        if (user2 != kHouseUserId && !IsRealUser(user2)) return Result::Fail(Outcome::NotFound, "no such opponent");
        for (int32_t u : {user1, user2}) {
            if (u == kHouseUserId) continue;
            if (CoinsOf(u) < fee)
                return Result::Fail(Outcome::NotEnoughCoins,
                                    u == user1 ? "not enough coins for the entry fee"
                                               : "the opponent has not enough coins for the entry fee");
        }
        auto ins = writer->Prepare("INSERT INTO matches(city_id, user1, user2, started) VALUES (?1, ?2, ?3, ?4)");
        ins.Bind(1, cityId).Bind(2, int64_t{user1}).Bind(3, int64_t{user2}).Bind(4, now).Run();
        int64_t matchId = writer->LastInsertId();
        int64_t playing = 3 + std::atoi(cityId.c_str());
        for (int32_t u : {user1, user2}) {
            if (u == kHouseUserId) continue;
            if (fee > 0) Credit(u, -fee, "entry_fee", matchId, {}, now);
            auto st = writer->Prepare("UPDATE users SET status = ?2 WHERE id = ?1");
            st.Bind(1, int64_t{u}).Bind(2, playing).Run();
        }
        tx.Commit();
        Forget(user1);
        Forget(user2);
        out = {static_cast<int32_t>(matchId), cityId, util::LocalDateTime(now), user1, user2, 0, false};
        return {};
    }

    Result FinishMatch(int32_t matchId, int32_t reporter, int32_t winner, const Catalogue& catalogue, int64_t now,
                       int64_t weekStart, Match& out) override {
        // Settlements arriving together share one transaction: most of a commit's cost is the
        // pages it writes, and consecutive settlements write the same ones. Whoever finds no
        // batch running settles everything queued so far; the others wait for their result.
        Settlement s{matchId, reporter, winner, &catalogue, now, weekStart};
        std::unique_lock lock(batchMutex);
        pending.push_back(&s);
        while (!s.done) {
            if (batchRunning) {
                batchCv.wait(lock);
                continue;
            }
            batchRunning = true;
            size_t n = std::min<size_t>(pending.size(), 256);
            std::vector<Settlement*> batch(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
            lock.unlock();
            SettleBatch(batch);
            lock.lock();
            for (Settlement* b : batch) b->done = true;
            batchRunning = false;
            batchCv.notify_all();
        }
        if (s.error) std::rethrow_exception(s.error);
        out = s.out;
        return s.result;
    }

    void SettleBatch(const std::vector<Settlement*>& batch) {
        std::vector<int32_t> touched;
        {
            std::lock_guard lock(writeMutex);
            try {
                Transaction tx(*writer);
                for (Settlement* s : batch) {
                    // A savepoint per settlement: a failure undoes that one alone.
                    writer->Exec("SAVEPOINT settle");
                    try {
                        s->result = SettleOne(*s, touched);
                        writer->Exec("RELEASE settle");
                    } catch (...) {
                        s->error = std::current_exception();
                        sqlite3_exec(writer->Handle(), "ROLLBACK TO settle", nullptr, nullptr, nullptr);
                        sqlite3_exec(writer->Handle(), "RELEASE settle", nullptr, nullptr, nullptr);
                    }
                }
                tx.Commit();
            } catch (...) {
                for (Settlement* s : batch) s->error = std::current_exception();
                touched.clear();
            }
        }
        for (int32_t u : touched) Forget(u);
    }

    // One settlement inside the batch's transaction; the write lock is held.
    Result SettleOne(Settlement& s, std::vector<int32_t>& touched) {
        const int32_t matchId = s.matchId, reporter = s.reporter, winner = s.winner;
        const Catalogue& catalogue = *s.catalogue;
        const int64_t now = s.now, weekStart = s.weekStart;
        Match& out = s.out;
        auto m = LoadMatch(*writer, matchId);
        if (!m) return Result::Fail(Outcome::NotFound, "no such match");
        if (reporter != m->userId1 && reporter != m->userId2)
            return Result::Fail(Outcome::Forbidden, "only a player of the match may report it");
        if (m->finished) {
            out = *m;
            return {};
        }
        if (winner != -1 && winner != m->userId1 && winner != m->userId2)
            return Result::Fail(Outcome::Invalid, "the winner must be one of the two players or -1");
        auto city = writer->Prepare("SELECT prize FROM cities WHERE id = ?1");
        city.Bind(1, m->cityId);
        int64_t prize = city.Step() ? city.Int(0) : 0;
        for (int32_t u : {m->userId1, m->userId2}) {
            if (u == kHouseUserId) continue;
            int64_t reward = 0;
            int64_t points = 0;
            if (winner == -1) {
                reward = DrawReward(static_cast<int32_t>(prize));
                points = 1;
            } else if (winner == u) {
                reward = prize;
                points = 3;
                auto wins = writer->Prepare(
                    "INSERT INTO city_wins(user_id, city_id, wins) VALUES (?1, ?2, 1) "
                    "ON CONFLICT(user_id, city_id) DO UPDATE SET wins = wins + 1 RETURNING wins");
                wins.Bind(1, int64_t{u}).Bind(2, m->cityId);
                int32_t total = wins.Step() ? static_cast<int32_t>(wins.Int(0)) : 0;
                wins.Run();
                for (int32_t design : catalogue.UnlockedBy(m->cityId, total)) {
                    auto own = writer->Prepare(
                        "INSERT INTO owned_designs(user_id, avatar_id) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
                    own.Bind(1, int64_t{u}).Bind(2, int64_t{design}).Run();
                }
            }
            if (reward > 0) Credit(u, reward, winner == -1 ? "draw" : "prize", matchId, {}, now);
            if (points > 0) {
                auto ev = writer->Prepare(
                    "INSERT INTO score_events(user_id, points, match_id, at) VALUES (?1, ?2, ?3, ?4)");
                ev.Bind(1, int64_t{u}).Bind(2, points).Bind(3, int64_t{matchId}).Bind(4, now).Run();
                int64_t reached = writer->LastInsertId();
                auto total = writer->Prepare(
                    "INSERT INTO score_totals(user_id, score, reached) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT(user_id) DO UPDATE SET score = score + excluded.score, reached = excluded.reached");
                total.Bind(1, int64_t{u}).Bind(2, points).Bind(3, reached).Run();
                auto week = writer->Prepare(
                    "INSERT INTO score_weeks(week_start, user_id, score, reached) VALUES (?1, ?2, ?3, ?4) "
                    "ON CONFLICT(week_start, user_id) DO UPDATE SET score = score + excluded.score, "
                    "reached = excluded.reached");
                week.Bind(1, weekStart).Bind(2, int64_t{u}).Bind(3, points).Bind(4, reached).Run();
            }
            auto upd = writer->Prepare("UPDATE users SET match_count = match_count + 1, status = 2 WHERE id = ?1");
            upd.Bind(1, int64_t{u}).Run();
        }
        auto fin = writer->Prepare(
            "UPDATE matches SET finished = 1, winner = ?2, finished_at = ?3, reported_by = ?4 WHERE id = ?1");
        fin.Bind(1, int64_t{matchId}).Bind(2, int64_t{winner}).Bind(3, now).Bind(4, int64_t{reporter}).Run();
        touched.push_back(m->userId1);
        touched.push_back(m->userId2);
        m->finished = true;
        m->winner = winner;
        out = *m;
        return {};
    }

    std::optional<Match> GetMatch(int32_t matchId) override {
        auto r = Reader();
        return LoadMatch(*r, matchId);
    }

    // --- rankings ------------------------------------------------------------------------
    std::vector<LeaderboardRow> Leaderboard(int64_t week, int32_t limit) override {
        auto r = Reader();
        std::vector<LeaderboardRow> out;
        auto collect = [&](Statement& st) {
            while (st.Step())
                out.push_back({static_cast<int32_t>(st.Int(0)), st.Text(1), static_cast<int32_t>(st.Int(2)),
                               static_cast<int32_t>(st.Int(3)), static_cast<int32_t>(out.size() + 1)});
        };
        if (week == 0) {
            auto st = r->Prepare(
                "SELECT s.user_id, u.alias, u.avatar_id, s.score FROM score_totals s JOIN users u ON u.id = s.user_id "
                "WHERE s.user_id <> 65 ORDER BY s.score DESC, s.reached ASC LIMIT ?1");
            st.Bind(1, int64_t{limit});
            collect(st);
        } else {
            auto st = r->Prepare(
                "SELECT s.user_id, u.alias, u.avatar_id, s.score FROM score_weeks s JOIN users u ON u.id = s.user_id "
                "WHERE s.week_start = ?1 AND s.user_id <> 65 ORDER BY s.score DESC, s.reached ASC LIMIT ?2");
            st.Bind(1, week).Bind(2, int64_t{limit});
            collect(st);
        }
        return out;
    }

    LeaderboardRow LeaderboardRowOf(int32_t userId, int64_t week) override {
        auto r = Reader();
        r->Exec("BEGIN");
        try {
            LeaderboardRow row = RowOf(*r, userId, week);
            r->Exec("COMMIT");
            return row;
        } catch (...) {
            sqlite3_exec(r->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    static LeaderboardRow RowOf(Connection& c, int32_t userId, int64_t week) {
        LeaderboardRow row;
        row.userId = userId;
        auto u = c.Prepare("SELECT alias, avatar_id FROM users WHERE id = ?1");
        u.Bind(1, int64_t{userId});
        if (u.Step()) {
            row.alias = u.Text(0);
            row.avatarId = static_cast<int32_t>(u.Int(1));
        }
        int64_t score = 0, reached = 0;
        {
            auto mine = week == 0 ? c.Prepare("SELECT score, reached FROM score_totals WHERE user_id = ?2 AND ?1 = 0")
                                  : c.Prepare("SELECT score, reached FROM score_weeks WHERE week_start = ?1 AND user_id = ?2");
            mine.Bind(1, week).Bind(2, int64_t{userId});
            if (mine.Step()) {
                score = mine.Int(0);
                reached = mine.Int(1);
            }
        }
        row.score = static_cast<int32_t>(score);
        // Players without points share the place after everyone who has some.
        auto ahead = week == 0
                         ? c.Prepare("SELECT COUNT(*) FROM score_totals WHERE ?1 = 0 AND user_id <> 65 AND user_id <> ?2 "
                                     "AND (score > ?3 OR (score = ?3 AND ?3 > 0 AND reached < ?4))")
                         : c.Prepare("SELECT COUNT(*) FROM score_weeks WHERE week_start = ?1 AND user_id <> 65 "
                                     "AND user_id <> ?2 AND (score > ?3 OR (score = ?3 AND ?3 > 0 AND reached < ?4))");
        ahead.Bind(1, week).Bind(2, int64_t{userId}).Bind(3, score).Bind(4, reached);
        row.rank = static_cast<int32_t>((ahead.Step() ? ahead.Int(0) : 0) + 1);
        return row;
    }

    // --- friends -------------------------------------------------------------------------
    std::vector<Friend> Friends(int32_t userId) override {
        auto r = Reader();
        auto st = r->Prepare(
            "SELECT f.id, f.state, u.id, u.alias, u.avatar_id, u.status FROM friendships f "
            "JOIN users u ON u.id = CASE WHEN f.from_user = ?1 THEN f.to_user ELSE f.from_user END "
            "WHERE (f.from_user = ?1 OR f.to_user = ?1) AND u.id <> 65 "
            "  AND (f.state = 1 OR (f.state = 0 AND f.to_user = ?1)) ORDER BY f.id");
        st.Bind(1, int64_t{userId});
        std::vector<Friend> out;
        while (st.Step()) {
            Friend f;
            f.friendshipId = static_cast<int32_t>(st.Int(0));
            f.state = st.Int(1) == 1 ? 1 : 4;
            f.userId = static_cast<int32_t>(st.Int(2));
            f.alias = st.Text(3);
            f.avatarId = static_cast<int32_t>(st.Int(4));
            f.status = static_cast<int32_t>(st.Int(5));
            out.push_back(std::move(f));
        }
        return out;
    }

    Result RequestFriend(int32_t from, int32_t to) override {
        if (from == to) return Result::Fail(Outcome::Invalid, "a player cannot befriend themselves");
        std::lock_guard lock(writeMutex);
        Transaction tx(*writer);
        if (!IsRealUser(from) || !IsRealUser(to)) return Result::Fail(Outcome::NotFound, "no such player");
        int64_t lo = std::min(from, to), hi = std::max(from, to);
        auto find = writer->Prepare("SELECT id, state FROM friendships WHERE lo = ?1 AND hi = ?2");
        find.Bind(1, lo).Bind(2, hi);
        if (find.Step()) {
            int64_t id = find.Int(0), state = find.Int(1);
            if (state == 1) return Result::Fail(Outcome::Conflict, "already friends");
            if (state == 0) return Result::Fail(Outcome::Conflict, "a request between these players is waiting");
            // A declined request may be asked again.
            auto upd = writer->Prepare("UPDATE friendships SET from_user = ?2, to_user = ?3, state = 0 WHERE id = ?1");
            upd.Bind(1, id).Bind(2, int64_t{from}).Bind(3, int64_t{to}).Run();
        } else {
            auto ins = writer->Prepare(
                "INSERT INTO friendships(from_user, to_user, state, lo, hi) VALUES (?1, ?2, 0, ?3, ?4)");
            ins.Bind(1, int64_t{from}).Bind(2, int64_t{to}).Bind(3, lo).Bind(4, hi).Run();
        }
        tx.Commit();
        return {};
    }

    Result RespondFriend(int32_t friendshipId, int32_t responder, bool accept) override {
        std::lock_guard lock(writeMutex);
        Transaction tx(*writer);
        auto find = writer->Prepare("SELECT to_user, state FROM friendships WHERE id = ?1");
        find.Bind(1, int64_t{friendshipId});
        if (!find.Step()) return Result::Fail(Outcome::NotFound, "no such friend request");
        if (find.Int(0) != responder) return Result::Fail(Outcome::Forbidden, "only the addressee may answer");
        if (find.Int(1) != 0) return Result::Fail(Outcome::Conflict, "the request was already answered");
        auto upd = writer->Prepare("UPDATE friendships SET state = ?2 WHERE id = ?1");
        upd.Bind(1, int64_t{friendshipId}).Bind(2, int64_t{accept ? 1 : 2}).Run();
        tx.Commit();
        return {};
    }

    bool Related(int32_t a, int32_t b) override {
        auto r = Reader();
        auto st = r->Prepare("SELECT 1 FROM friendships WHERE lo = ?1 AND hi = ?2 AND state IN (0, 1)");
        st.Bind(1, int64_t{std::min(a, b)}).Bind(2, int64_t{std::max(a, b)});
        return st.Step();
    }

    // --- daily reward --------------------------------------------------------------------
    DailyReward ClaimDaily(int32_t userId, int64_t now, int64_t intervalSeconds,
                           const std::vector<int32_t>& amounts) override {
        std::lock_guard lock(writeMutex);
        Transaction tx(*writer);
        auto last = writer->Prepare(
            "SELECT id, amounts, at FROM daily_rewards WHERE user_id = ?1 ORDER BY at DESC, id DESC LIMIT 1");
        last.Bind(1, int64_t{userId});
        DailyReward out;
        if (last.Step()) {
            int64_t at = last.Int(2);
            if (now < at + intervalSeconds) {
                out.granted = false;
                out.rewardId = static_cast<int32_t>(last.Int(0));
                out.amounts = SplitInts(last.Text(1));
                out.at = at;
                return out;
            }
        }
        auto ins = writer->Prepare("INSERT INTO daily_rewards(user_id, amounts, at) VALUES (?1, ?2, ?3)");
        ins.Bind(1, int64_t{userId}).Bind(2, JoinInts(amounts)).Bind(3, now).Run();
        int64_t rewardId = writer->LastInsertId();
        int64_t sum = 0;
        for (int32_t a : amounts) sum += a;
        if (sum > 0) Credit(userId, sum, "daily_reward", {}, rewardId, now);
        tx.Commit();
        Forget(userId);
        out.granted = true;
        out.amounts = amounts;
        out.at = now;
        out.rewardId = static_cast<int32_t>(rewardId);
        return out;
    }

    // --- configuration -------------------------------------------------------------------
    std::vector<ConfigEntry> Configs() override {
        auto r = Reader();
        auto st = r->Prepare("SELECT id, key, value FROM configs ORDER BY id");
        std::vector<ConfigEntry> out;
        while (st.Step()) out.push_back({static_cast<int32_t>(st.Int(0)), st.Text(1), st.Text(2)});
        return out;
    }

    std::optional<std::string> Config(const std::string& key) override {
        auto r = Reader();
        auto st = r->Prepare("SELECT value FROM configs WHERE key = ?1");
        st.Bind(1, key);
        if (!st.Step()) return std::nullopt;
        return st.Text(0);
    }

    void SetConfig(const std::string& key, const std::string& value) override {
        std::lock_guard lock(writeMutex);
        auto st = writer->Prepare(
            "INSERT INTO configs(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        st.Bind(1, key).Bind(2, value).Run();
    }

    std::vector<Campaign> Campaigns() override {
        auto r = Reader();
        auto st = r->Prepare("SELECT id, title, description, url FROM campaigns ORDER BY id");
        std::vector<Campaign> out;
        while (st.Step()) out.push_back({static_cast<int32_t>(st.Int(0)), st.Text(1), st.Text(2), st.Text(3)});
        return out;
    }

    int32_t AddCampaign(const Campaign& c) override {
        std::lock_guard lock(writeMutex);
        auto st = writer->Prepare("INSERT INTO campaigns(title, description, url) VALUES (?1, ?2, ?3)");
        st.Bind(1, c.title).Bind(2, c.description).Bind(3, c.url).Run();
        return static_cast<int32_t>(writer->LastInsertId());
    }

    bool RemoveCampaign(int32_t id) override {
        std::lock_guard lock(writeMutex);
        auto st = writer->Prepare("DELETE FROM campaigns WHERE id = ?1");
        st.Bind(1, int64_t{id}).Run();
        return writer->Changes() > 0;
    }

    // --- analytics -----------------------------------------------------------------------
    int AddAnalytics(const std::string& deviceHash, const std::vector<AnalyticsEvent>& events,
                     int64_t now) override {
        std::lock_guard lock(writeMutex);
        Transaction tx(*writer);
        int stored = 0;
        static constexpr const char* kInsert =
            "INSERT INTO analytics_events(event_id, device_hash, user_id, name, params, happened, received) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(event_id) DO NOTHING";
        for (const AnalyticsEvent& e : events) {
            auto st = writer->Prepare(kInsert);
            st.Bind(1, e.id).Bind(2, deviceHash).Bind(3, e.userId).Bind(4, e.name).Bind(5, e.params).Bind(6, e.time)
                .Bind(7, now).Run();
            stored += writer->Changes() > 0 ? 1 : 0;
        }
        tx.Commit();
        return stored;
    }

    std::vector<AnalyticsCount> AnalyticsCounts() override {
        auto r = Reader();
        auto st = r->Prepare("SELECT name, COUNT(*) FROM analytics_events GROUP BY name ORDER BY name");
        std::vector<AnalyticsCount> out;
        while (st.Step()) out.push_back({st.Text(0), st.Int(1)});
        return out;
    }

    // --- replays -------------------------------------------------------------------------
    std::optional<std::string> FindReplay(const std::string& deviceHash, const std::string& key,
                                          const std::string& request, bool& mismatch) override {
        mismatch = false;
        auto r = Reader();
        auto st = r->Prepare("SELECT request, answer FROM replays WHERE device_hash = ?1 AND key = ?2");
        st.Bind(1, deviceHash).Bind(2, key);
        if (!st.Step()) return std::nullopt;
        if (st.Text(0) != request) {
            mismatch = true;
            return std::nullopt;
        }
        return st.Text(1);
    }

    void SaveReplay(const std::string& deviceHash, const std::string& key, const std::string& request,
                    const std::string& answer, int64_t now) override {
        std::lock_guard lock(writeMutex);
        auto st = writer->Prepare(
            "INSERT INTO replays(device_hash, key, request, answer, at) VALUES (?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT DO NOTHING");
        st.Bind(1, deviceHash).Bind(2, key).Bind(3, request).Bind(4, answer).Bind(5, now).Run();
        // A client retries within minutes; a week of answers is plenty and keeps the table small.
        if (++replaysSaved % 1000 == 0) {
            auto prune = writer->Prepare("DELETE FROM replays WHERE at < ?1");
            prune.Bind(1, now - 7 * 86400).Run();
        }
    }

    // --- audit ---------------------------------------------------------------------------
    std::vector<LedgerEntry> Ledger(int32_t userId) override {
        auto r = Reader();
        auto st = r->Prepare(
            "SELECT id, user_id, amount, reason, match_id, purchase_id, at FROM ledger WHERE user_id = ?1 ORDER BY id");
        st.Bind(1, int64_t{userId});
        std::vector<LedgerEntry> out;
        while (st.Step()) {
            LedgerEntry e;
            e.id = st.Int(0);
            e.userId = static_cast<int32_t>(st.Int(1));
            e.amount = st.Int(2);
            e.reason = st.Text(3);
            if (!st.IsNull(4)) e.matchId = st.Int(4);
            if (!st.IsNull(5)) e.purchaseId = st.Int(5);
            e.at = st.Int(6);
            out.push_back(std::move(e));
        }
        return out;
    }

    std::pair<int64_t, int64_t> CoinTotals() override {
        auto r = Reader();
        auto st = r->Prepare("SELECT (SELECT COALESCE(SUM(coins), 0) FROM users), (SELECT COALESCE(SUM(amount), 0) FROM ledger)");
        st.Step();
        return {st.Int(0), st.Int(1)};
    }

private:
    struct ReaderLease {
        SqliteStore* store;
        std::unique_ptr<Connection> conn;
        Connection* operator->() { return conn.get(); }
        Connection& operator*() { return *conn; }
        ~ReaderLease() {
            std::lock_guard lock(store->poolMutex);
            store->idle.push_back(std::move(conn));
            store->poolCv.notify_one();
        }
    };

    ReaderLease Reader() {
        std::unique_lock lock(poolMutex);
        poolCv.wait(lock, [&] { return !idle.empty(); });
        auto conn = std::move(idle.back());
        idle.pop_back();
        return ReaderLease{this, std::move(conn)};
    }

    void Migrate() {
        int version = 0;
        {
            // Reset before migrating: a statement left open would lock the tables a migration drops.
            auto st = writer->Prepare("PRAGMA user_version");
            version = st.Step() ? static_cast<int>(st.Int(0)) : 0;
        }
        if (version > kSchemaVersion)
            throw std::runtime_error("database schema version " + std::to_string(version) +
                                     " is newer than this server understands");
        for (int v = version; v < kSchemaVersion; ++v) {
            Transaction tx(*writer);
            writer->Exec(kMigrations[v]);
            writer->Exec(("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
            tx.Commit();
        }
    }

    // Call with the write lock held, inside a transaction.
    void Credit(int32_t userId, int64_t amount, const char* reason, std::optional<int64_t> matchId,
                std::optional<int64_t> purchaseId, int64_t now) {
        auto upd = writer->Prepare("UPDATE users SET coins = coins + ?2 WHERE id = ?1");
        upd.Bind(1, int64_t{userId}).Bind(2, amount).Run();
        auto led = writer->Prepare(
            "INSERT INTO ledger(user_id, amount, reason, match_id, purchase_id, at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        led.Bind(1, int64_t{userId}).Bind(2, amount).Bind(3, std::string_view(reason)).Bind(4, matchId)
            .Bind(5, purchaseId).Bind(6, now).Run();
    }

    int64_t CoinsOf(int32_t userId) {
        auto st = writer->Prepare("SELECT coins FROM users WHERE id = ?1");
        st.Bind(1, int64_t{userId});
        return st.Step() ? st.Int(0) : -1;
    }

    bool IsRealUser(int32_t userId) {
        if (userId == kHouseUserId) return false;
        auto st = writer->Prepare("SELECT 1 FROM users WHERE id = ?1");
        st.Bind(1, int64_t{userId});
        return st.Step();
    }

    Result SimpleUpdate(const char* sql, int32_t userId, const std::string& value) {
        std::lock_guard lock(writeMutex);
        auto st = writer->Prepare(sql);
        st.Bind(1, int64_t{userId}).Bind(2, value).Run();
        if (writer->Changes() == 0) return Result::Fail(Outcome::NotFound, "no such player");
        Forget(userId);
        return {};
    }

    static std::optional<Match> LoadMatch(Connection& c, int32_t matchId) {
        auto st = c.Prepare("SELECT id, city_id, started, user1, user2, finished, winner FROM matches WHERE id = ?1");
        st.Bind(1, int64_t{matchId});
        if (!st.Step()) return std::nullopt;
        Match m;
        m.matchId = static_cast<int32_t>(st.Int(0));
        m.cityId = st.Text(1);
        m.startTime = util::LocalDateTime(st.Int(2));
        m.userId1 = static_cast<int32_t>(st.Int(3));
        m.userId2 = static_cast<int32_t>(st.Int(4));
        m.finished = st.Int(5) != 0;
        m.winner = st.IsNull(6) ? 0 : static_cast<int32_t>(st.Int(6));
        return m;
    }

    static std::optional<User> LoadUser(Connection& c, int32_t userId) {
        auto st = c.Prepare(
            "SELECT id, alias, avatar_id, coins, email, xp, match_count, referrer IS NOT NULL, status, created "
            "FROM users WHERE id = ?1");
        st.Bind(1, int64_t{userId});
        if (!st.Step()) return std::nullopt;
        User u;
        u.userId = static_cast<int32_t>(st.Int(0));
        u.alias = st.Text(1);
        u.avatarId = static_cast<int32_t>(st.Int(2));
        u.coins = st.Int(3);
        u.email = st.Text(4);
        u.xp = static_cast<int32_t>(st.Int(5));
        u.matchCount = static_cast<int32_t>(st.Int(6));
        u.introduced = st.Int(7) != 0;
        u.status = static_cast<int32_t>(st.Int(8));
        u.date = util::LocalDateTime(st.Int(9));
        auto wins = c.Prepare(
            "SELECT c.id, COALESCE(w.wins, 0) FROM cities c "
            "LEFT JOIN city_wins w ON w.city_id = c.id AND w.user_id = ?1 ORDER BY c.id");
        wins.Bind(1, int64_t{userId});
        while (wins.Step()) u.cityWins.push_back({wins.Text(0), static_cast<int32_t>(wins.Int(1))});
        auto owned = c.Prepare("SELECT id, avatar_id FROM owned_designs WHERE user_id = ?1 ORDER BY id");
        owned.Bind(1, int64_t{userId});
        while (owned.Step()) u.owned.push_back({static_cast<int32_t>(owned.Int(0)), static_cast<int32_t>(owned.Int(1))});
        return u;
    }

    // Profiles are read far more often than they change. Every write of this process forgets the
    // players it touched after it commits; writes from other processes (admin commands) are
    // noticed through the database's data version within a second.
    struct CacheShard {
        std::shared_mutex mutex;
        std::unordered_map<int32_t, User> users;
        uint64_t generation = 0;
    };

    CacheShard& ShardOf(int32_t userId) { return cache[static_cast<uint32_t>(userId) % cache.size()]; }

    void Forget(int32_t userId) {
        CacheShard& shard = ShardOf(userId);
        std::unique_lock lock(shard.mutex);
        shard.users.erase(userId);
        ++shard.generation;
    }

    void ForgetAll() {
        for (auto& shard : cache) {
            std::unique_lock lock(shard.mutex);
            shard.users.clear();
            ++shard.generation;
        }
    }

    void NoticeOutsideWrites() {
        int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
        int64_t last = lastVersionCheck.load(std::memory_order_relaxed);
        if (now - last < 1000 || !lastVersionCheck.compare_exchange_strong(last, now)) return;
        std::unique_lock lock(writeMutex, std::try_to_lock);
        if (!lock) return;
        auto st = writer->Prepare("PRAGMA data_version");
        int64_t version = st.Step() ? st.Int(0) : 0;
        if (version != dataVersion) {
            dataVersion = version;
            ForgetAll();
        }
    }

    std::array<CacheShard, 64> cache;
    std::atomic<int64_t> lastVersionCheck{0};
    int64_t dataVersion = 0;

    std::mutex writeMutex;
    std::unique_ptr<Connection> writer;
    uint64_t replaysSaved = 0;

    std::mutex batchMutex;
    std::condition_variable batchCv;
    std::vector<Settlement*> pending;
    bool batchRunning = false;
    std::mutex poolMutex;
    std::condition_variable poolCv;
    std::vector<std::unique_ptr<Connection>> idle;
};

}  // namespace

std::unique_ptr<Store> OpenStore(const std::string& url, int readConnections) {
    // Memory statistics take a process-wide lock on every allocation; nothing here reads them.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    std::string path = url;
    if (path.rfind("sqlite:", 0) == 0) path = path.substr(7);
    else if (path.find("://") != std::string::npos)
        throw std::runtime_error("unsupported database URL (only sqlite:PATH is built in): " + url);
    return std::make_unique<SqliteStore>(path, readConnections);
}

}  // namespace korvish::store
