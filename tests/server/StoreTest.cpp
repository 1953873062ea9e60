#include <algorithm>
#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "server/store/Economy.h"
#include "server/store/Store.h"
#include "tests/support/TempDir.h"

using namespace korvish::store;
namespace fs = std::filesystem;

namespace {

// Parameterised tests have names like "Name/sqlite", whose slash would split a path and break an
// SQL identifier; it becomes "Name_sqlite". Works only while a test is running, since the name
// comes from the current one.
std::string TestName() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// Runs one statement on the PostgreSQL server at `url` outside any store.
bool PostgresRun(const std::string& url, const std::string& sql, std::string& error) {
    // libpq hands back a connection object even when connecting failed. It carries the error text
    // and still has to be released with PQfinish.
    PGconn* c = PQconnectdb(url.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(c, sql.c_str());
        // This status is for commands that return no rows, so a SELECT would count as a failure
        // here.
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        // The message belongs to the result, so it is copied before PQclear frees it.
        if (!ok) error = PQresultErrorMessage(r);
        PQclear(r);
    } else {
        error = PQerrorMessage(c);
    }
    PQfinish(c);
    return ok;
}

// The store suite runs once per store: "sqlite" on a temporary file, "postgresql" on a database
// of its own on the server named by KORVISH_TEST_POSTGRES (scripts/test starts a private one).
class StoreSuite : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        catalogue = Catalogue::FromFile(KORVISH_CATALOGUE);
        if (GetParam() == "sqlite") {
            dir = std::make_unique<korvish::test::TempDir>("korvish-store");
            url = "sqlite:" + dir->File("k.db");
        } else {
            const char* server = std::getenv("KORVISH_TEST_POSTGRES");
            if (!server || !*server)
                GTEST_SKIP() << "KORVISH_TEST_POSTGRES is not set, so the PostgreSQL store is NOT tested here; "
                                "scripts/test starts a private server and sets it";
            serverUrl = server;
            database = "k_" + std::to_string(::getpid()) + "_" + TestName();
            for (char& ch : database) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            database.resize(std::min<size_t>(database.size(), 63));
            std::string error;
            PostgresRun(serverUrl, "DROP DATABASE IF EXISTS " + database, error);
            ASSERT_TRUE(PostgresRun(serverUrl, "CREATE DATABASE " + database, error)) << error;
            url = serverUrl.substr(0, serverUrl.rfind('/') + 1) + database;
        }
        store = OpenStore(url, 4);
    }
    void TearDown() override {
        store.reset();
        if (!database.empty()) {
            std::string error;
            PostgresRun(serverUrl, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)", error);
        }
    }
    void ExpectBalanced() {
        auto [coins, ledger] = store->CoinTotals();
        EXPECT_EQ(coins, ledger);
    }
    std::string url, serverUrl, database;
    std::unique_ptr<korvish::test::TempDir> dir;  // the sqlite store's
    std::unique_ptr<Store> store;
    Catalogue catalogue;
};

// The parameter serves both as the backend choice in SetUp and as the suffix of the test name, so
// it may hold only characters that are valid there.
INSTANTIATE_TEST_SUITE_P(Stores, StoreSuite, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// What only the embedded store has: its file, its log, its schema version in the file.
class SqliteStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = OpenStore("sqlite:" + dir.File("k.db"), 2);
        catalogue = Catalogue::FromFile(KORVISH_CATALOGUE);
    }
    void TearDown() override { store.reset(); }
    korvish::test::TempDir dir{"korvish-store"};
    std::unique_ptr<Store> store;
    Catalogue catalogue;
};

}  // namespace

// The inputs 15 and 25 are needed together. Rounding halves up would turn 10.5 into 11, and
// rounding them down would turn 17.5 into 17; only half to even gives both 10 and 18.
TEST(Economy, DrawRewardRoundsHalfToEven) {
    EXPECT_EQ(DrawReward(36), 25);   // 25.2
    EXPECT_EQ(DrawReward(180), 126);
    EXPECT_EQ(DrawReward(0), 0);
    // 0.7f * 15 is 10.5 in single precision: halves go to the even neighbour.
    EXPECT_EQ(DrawReward(15), 10);
    EXPECT_EQ(DrawReward(25), 18);   // 17.5 -> 18
}

TEST(Economy, CatalogueGivesPricesAndUnlocks) {
    auto c = Catalogue::FromFile(KORVISH_CATALOGUE);
    EXPECT_EQ(c.Price(1), 200);
    // An item that is not for sale and an unknown number both answer with no price, so neither can
    // be mistaken for a free one.
    EXPECT_EQ(c.Price(54), std::nullopt);  // only won in a city
    EXPECT_EQ(c.Price(999), std::nullopt);
    // Four is just below the threshold and five reaches it, which pins the exact count at which
    // design 54 unlocks.
    EXPECT_TRUE(c.UnlockedBy("1", 4).empty());
    auto five = c.UnlockedBy("1", 5);
    EXPECT_NE(std::find(five.begin(), five.end(), 54), five.end());
    EXPECT_THROW(Catalogue::FromJson("{\"prices\":1}"), std::runtime_error);
}

TEST_P(StoreSuite, SchemaHoldsTheHousePlayerAndSurvivesReopening) {
    auto house = store->GetUser(kHouseUserId);
    ASSERT_TRUE(house);
    EXPECT_TRUE(house->owned.empty());
    User u = store->InitUser("hash-a", {}, 1000);
    EXPECT_GT(u.userId, kHouseUserId);
    // Closing first means the checks below read what was stored, not what the old object held in
    // memory.
    store.reset();
    store = OpenStore(url, 1);
    EXPECT_EQ(store->UserOfDevice("hash-a"), u.userId);
    // A setup that added its cities again on every opening would show more than four here.
    EXPECT_EQ(store->Cities().size(), 4u);
}

TEST_P(StoreSuite, FinishingPaysOnceEvenFromManyThreads) {
    User a = store->InitUser("a", {}, 1000);
    User b = store->InitUser("b", {}, 1000);
    Match m;
    ASSERT_TRUE(store->StartMatch(a.userId, b.userId, "4", 1000, m).ok());
    // A new player holds 200 coins and city 4 takes 20 from each side, so both stand at 180.
    EXPECT_EQ(store->GetUser(a.userId)->coins, 180);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            Match out;
            EXPECT_TRUE(store->FinishMatch(m.matchId, i % 2 ? a.userId : b.userId, a.userId, catalogue, 1001, 1000, out).ok());
            EXPECT_EQ(out.winner, a.userId);
        });
    for (auto& t : threads) t.join();
    // The prize of 36 arrives once. Eight payments would have left 180 + 288.
    EXPECT_EQ(store->GetUser(a.userId)->coins, 180 + 36);
    EXPECT_EQ(store->GetUser(b.userId)->coins, 180);
    EXPECT_EQ(store->GetUser(a.userId)->matchCount, 1);
    ExpectBalanced();
}

// A void match gives back what each owed player paid for it, once, however often it is voided
// and from however many threads; the match then takes no result, and refusals change nothing.
TEST_P(StoreSuite, AVoidMatchGivesTheFeeBackOnceToThePlayersOwedIt) {
    User a = store->InitUser("a", {}, 1000);
    User b = store->InitUser("b", {}, 1000);
    User stranger = store->InitUser("c", {}, 1000);
    Match m, out;
    ASSERT_TRUE(store->StartMatch(a.userId, b.userId, "4", 1000, m).ok());
    // The fee paid counts, not the city's fee at the time of the refund.
    ASSERT_TRUE(store->SetCity({"4", "Rasht", 50, 90}).ok());
    std::vector<Refund> refunds;
    EXPECT_EQ(store->RefundMatch(m.matchId, {stranger.userId}, 1001, out, refunds).outcome, Outcome::Invalid);
    EXPECT_EQ(store->RefundMatch(m.matchId, {kHouseUserId}, 1001, out, refunds).outcome, Outcome::Invalid);
    EXPECT_EQ(store->RefundMatch(999999, {a.userId}, 1001, out, refunds).outcome, Outcome::NotFound);
    EXPECT_FALSE(store->GetMatch(m.matchId)->finished);

    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            Match mine;
            std::vector<Refund> got;
            EXPECT_TRUE(store->RefundMatch(m.matchId, {a.userId}, 1002, mine, got).ok());
            EXPECT_TRUE(mine.voided);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].userId, a.userId);
            EXPECT_EQ(got[0].coins, 20);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(store->GetUser(a.userId)->coins, 200);
    EXPECT_EQ(store->GetUser(b.userId)->coins, 180);
    EXPECT_EQ(store->GetUser(a.userId)->status, 2);
    EXPECT_EQ(store->GetUser(b.userId)->status, 2);
    auto ledger = store->Ledger(a.userId);
    ASSERT_EQ(ledger.size(), 3u);  // welcome, entry fee, refund
    EXPECT_EQ(ledger[2].reason, "refund");
    EXPECT_EQ(ledger[2].amount, 20);
    EXPECT_EQ(ledger[2].matchId, m.matchId);

    // Voided once: a later void naming the other player too gives nobody more.
    ASSERT_TRUE(store->RefundMatch(m.matchId, {a.userId, b.userId}, 1003, out, refunds).ok());
    ASSERT_EQ(refunds.size(), 2u);
    EXPECT_EQ(refunds[0].coins, 20);
    EXPECT_EQ(refunds[1].coins, 0);
    EXPECT_EQ(store->GetUser(b.userId)->coins, 180);
    // No result after it: nobody is paid, nothing is counted.
    EXPECT_EQ(store->FinishMatch(m.matchId, a.userId, a.userId, catalogue, 1004, 1000, out).outcome, Outcome::Conflict);
    EXPECT_EQ(store->GetUser(a.userId)->coins, 200);
    EXPECT_EQ(store->GetUser(a.userId)->matchCount, 0);
    Match kept = *store->GetMatch(m.matchId);
    EXPECT_TRUE(kept.finished && kept.voided);
    EXPECT_EQ(store->OpenMatchCount(0), 0);

    // A match settled with a result is not voided afterwards.
    Match settled;
    ASSERT_TRUE(store->StartMatch(a.userId, kHouseUserId, "4", 1010, settled).ok());
    ASSERT_TRUE(store->FinishMatch(settled.matchId, a.userId, kHouseUserId, catalogue, 1011, 1000, out).ok());
    EXPECT_EQ(store->RefundMatch(settled.matchId, {a.userId}, 1012, out, refunds).outcome, Outcome::Conflict);
    EXPECT_FALSE(store->GetMatch(settled.matchId)->voided);
    EXPECT_EQ(store->GetUser(a.userId)->coins, 150);
    // Against the house the one human is refunded; the house paid nothing.
    Match house;
    ASSERT_TRUE(store->StartMatch(a.userId, kHouseUserId, "4", 1020, house).ok());
    ASSERT_TRUE(store->RefundMatch(house.matchId, {a.userId}, 1021, out, refunds).ok());
    EXPECT_EQ(refunds[0].coins, 50);
    EXPECT_EQ(store->GetUser(a.userId)->coins, 150);
    ExpectBalanced();
}

TEST_P(StoreSuite, RefusedChangesLeaveEverythingAsItWas) {
    User a = store->InitUser("a", {}, 1000);
    Match m;
    EXPECT_EQ(store->StartMatch(a.userId, kHouseUserId, "3", 1000, m).outcome, Outcome::NotEnoughCoins);
    EXPECT_EQ(store->BuyDesign(a.userId, 20, 500, 1000).outcome, Outcome::NotEnoughCoins);
    // The player has exactly 200 coins, so this refusal has a cause other than money and must be
    // told apart from the one above.
    EXPECT_EQ(store->BuyDesign(a.userId, 1, 200, 1000).outcome, Outcome::Conflict);
    EXPECT_EQ(store->GetUser(a.userId)->coins, 200);
    // The single entry is the starting balance; refused attempts leave no trace in the ledger.
    EXPECT_EQ(store->Ledger(a.userId).size(), 1u);
    // Spending the last coin is allowed: 200 - 200 = 0.
    ASSERT_TRUE(store->BuyDesign(a.userId, 4, 200, 1000).ok());
    EXPECT_EQ(store->GetUser(a.userId)->coins, 0);
    auto ledger = store->Ledger(a.userId);
    ASSERT_EQ(ledger.size(), 2u);
    EXPECT_EQ(ledger[1].reason, "purchase");
    EXPECT_TRUE(ledger[1].purchaseId.has_value());
    ExpectBalanced();
}

// A push id is one device's, and a device owns one player: another player cannot take it (its
// messages would reach the wrong device).
TEST_P(StoreSuite, APushIdBelongsToOnePlayer) {
    User a = store->InitUser("a", {}, 1000), b = store->InitUser("b", {}, 1000);
    ASSERT_TRUE(store->SetPushId(a.userId, "tok1").ok());
    EXPECT_EQ(store->SetPushId(b.userId, "tok1").outcome, Outcome::Conflict);
    EXPECT_EQ(store->PushId(b.userId), std::nullopt);
    EXPECT_TRUE(store->SetPushId(a.userId, "tok1").ok()) << "setting one's own again";
    ASSERT_TRUE(store->SetPushId(a.userId, "tok2").ok());
    EXPECT_TRUE(store->SetPushId(b.userId, "tok1").ok()) << "given up by its holder";
    // The placeholder of a device that has none is no device's.
    EXPECT_TRUE(store->SetPushId(a.userId, "notset").ok());
    EXPECT_TRUE(store->SetPushId(b.userId, "notset").ok());
}

TEST_P(StoreSuite, AFriendRequestGivesTheNumberItsAddresseeSees) {
    User a = store->InitUser("a", {}, 1000), b = store->InitUser("b", {}, 1000);
    // The starting values show whether a call wrote its result: 0 where a number must arrive, 77
    // where the variable must stay untouched.
    int32_t first = 0, again = 0, refused = 77;
    ASSERT_TRUE(store->RequestFriend(a.userId, b.userId, first).ok());
    EXPECT_GT(first, 0);
    auto waiting = store->Friends(b.userId);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].friendshipId, first);
    // The pair already has an open request, so asking in the opposite direction conflicts as well.
    EXPECT_EQ(store->RequestFriend(b.userId, a.userId, refused).outcome, Outcome::Conflict);
    EXPECT_EQ(refused, 77);  // a refusal gives no number
    // A declined request asked again (either way round) keeps its record and its number.
    ASSERT_TRUE(store->RespondFriend(first, b.userId, false).ok());
    ASSERT_TRUE(store->RequestFriend(b.userId, a.userId, again).ok());
    EXPECT_EQ(again, first);
    ASSERT_EQ(store->Friends(a.userId).size(), 1u);
    EXPECT_EQ(store->Friends(a.userId)[0].friendshipId, again);
}

// The push channel reads one friendship row and a push id for every message; a change made
// through the store is seen by the very next read, however those reads were kept.
TEST_P(StoreSuite, FriendshipsAndPushIdsReadAfterEveryChangeAreTheNewOnes) {
    User a = store->InitUser("a", {}, 1000), b = store->InitUser("b", {}, 1000);
    EXPECT_EQ(store->FriendshipOf(a.userId, b.userId), std::nullopt);
    EXPECT_EQ(store->PushId(b.userId), std::nullopt);
    int32_t id = 0;
    ASSERT_TRUE(store->RequestFriend(a.userId, b.userId, id).ok());
    for (auto [x, y] : {std::pair{a.userId, b.userId}, std::pair{b.userId, a.userId}}) {
        auto f = store->FriendshipOf(x, y);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->friendshipId, id);
        EXPECT_EQ(f->fromUser, a.userId);
        EXPECT_EQ(f->toUser, b.userId);
        EXPECT_EQ(f->state, 0);
    }
    ASSERT_TRUE(store->RespondFriend(id, b.userId, true).ok());
    EXPECT_EQ(store->FriendshipOf(b.userId, a.userId)->state, 1);
    ASSERT_TRUE(store->SetPushId(b.userId, "tok-b").ok());
    EXPECT_EQ(store->PushId(b.userId), "tok-b");
    ASSERT_TRUE(store->SetPushId(b.userId, "tok-b2").ok());
    EXPECT_EQ(store->PushId(b.userId), "tok-b2");
    // A refused change leaves what was read before.
    EXPECT_EQ(store->SetPushId(a.userId, "tok-b2").outcome, Outcome::Conflict);
    EXPECT_EQ(store->PushId(a.userId), std::nullopt);
    // A declined request, asked again the other way round.
    User c = store->InitUser("c", {}, 1000);
    int32_t other = 0, again = 0;
    ASSERT_TRUE(store->RequestFriend(c.userId, a.userId, other).ok());
    EXPECT_EQ(store->FriendshipOf(a.userId, c.userId)->state, 0);
    ASSERT_TRUE(store->RespondFriend(other, a.userId, false).ok());
    EXPECT_EQ(store->FriendshipOf(a.userId, c.userId)->state, 2);
    ASSERT_TRUE(store->RequestFriend(a.userId, c.userId, again).ok());
    auto asked = store->FriendshipOf(c.userId, a.userId);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->state, 0);
    EXPECT_EQ(asked->fromUser, a.userId);
    EXPECT_EQ(asked->friendshipId, other);
}

// The report that settles says what it paid its reporter; that is what the ledger holds for it
// (MatchReward), for a win, a loss, a paid draw, a draw past the day's allowance and a house
// match. A later report is told nothing and reads the ledger.
TEST_P(StoreSuite, TheSettlingReportIsPaidWhatTheLedgerHolds) {
    ASSERT_TRUE(store->SetCity({"4", "Rasht", 20, 36}).ok());
    const int64_t day = 86400 * 30 + 3600;
    User a = store->InitUser("pa", {}, day), b = store->InitUser("pb", {}, day);
    struct Case {
        const char* what;
        bool house;
        bool reporterIsA;
        int winner;  // 0: a, 1: b, -1: draw
        int64_t paid;
    };
    const Case cases[] = {
        {"win", false, true, 0, 36},        {"loss", false, true, 1, 0},
        {"paid draw", false, false, -1, 25}, {"draw past the pair's allowance", false, true, -1, 20},
        {"house win", true, true, 0, 36},   {"house loss", true, true, 1, 0},
    };
    int64_t t = day;
    for (const Case& k : cases) {
        Match m, out;
        const int32_t second = k.house ? kHouseUserId : b.userId;
        ASSERT_TRUE(store->StartMatch(a.userId, second, "4", ++t, m).ok()) << k.what;
        const int32_t reporter = k.reporterIsA ? a.userId : b.userId;
        const int32_t winner = k.winner == 0 ? a.userId : k.winner == 1 ? second : -1;
        std::optional<int64_t> paid;
        ASSERT_TRUE(store->FinishMatch(m.matchId, reporter, winner, catalogue, ++t, 0, out, &paid).ok()) << k.what;
        ASSERT_TRUE(paid.has_value()) << k.what;
        EXPECT_EQ(*paid, k.paid) << k.what;
        EXPECT_EQ(*paid, store->MatchReward(reporter, m.matchId)) << k.what;
        std::optional<int64_t> later = 7;
        ASSERT_TRUE(store->FinishMatch(m.matchId, reporter, winner, catalogue, ++t, 0, out, &later).ok()) << k.what;
        EXPECT_EQ(later, std::nullopt) << k.what;
    }
    ExpectBalanced();
}

// Writes that arrive together share one transaction; one that fails among them undoes only its
// own changes, the others commit, and each caller hears its own outcome. The first write holds
// the writer until every other thread is on its way, so that most of them wait together.
TEST_P(StoreSuite, AFailingWriteAmongOthersUndoesOnlyItself) {
    constexpr int kWriters = 24;
    std::vector<User> players;
    for (int i = 0; i < kWriters; ++i) players.push_back(store->InitUser("g" + std::to_string(i), {}, 1000));
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back([&, i] {
            const int32_t user = players[static_cast<size_t>(i)].userId;
            auto credit = [&, i, user](Store& tx) -> std::string {
                if (i == 0) {
                    // Bounded: should the others be slow to come, the writes merely group less.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                    while (started.load() < kWriters && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                }
                EXPECT_TRUE(tx.OperatorCredit(user, 10 + i, "group", 1001).ok());
                if (i % 3 == 1) throw std::runtime_error("write " + std::to_string(i) + " fails");
                return "ok";
            };
            ++started;
            if (i % 3 == 1) {
                EXPECT_THROW(store->RunUnit(std::nullopt, 1001, credit), std::runtime_error) << i;
            } else {
                EXPECT_EQ(store->RunUnit(std::nullopt, 1001, credit).answer, "ok") << i;
            }
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kWriters; ++i) {
        const int32_t user = players[static_cast<size_t>(i)].userId;
        const bool failed = i % 3 == 1;
        EXPECT_EQ(store->GetUser(user)->coins, failed ? 200 : 200 + 10 + i) << i;
        EXPECT_EQ(store->Ledger(user).size(), failed ? 1u : 2u) << i;
    }
    ExpectBalanced();
}

TEST_P(StoreSuite, LeaderboardBreaksTiesByWhoReachedFirst) {
    store->SetCity({"4", "R", 0, 10});
    User a = store->InitUser("a", {}, 1000), b = store->InitUser("b", {}, 1000), c = store->InitUser("c", {}, 1000);
    auto play = [&](int32_t x, int32_t y, int32_t winner, int64_t t) {
        Match m, out;
        ASSERT_TRUE(store->StartMatch(x, y, "4", t, m).ok());
        // The number before `out` files the score under a period: games before time 250 go to
        // period 1, later ones to 250. The queries with 250 below therefore count only the last
        // game.
        ASSERT_TRUE(store->FinishMatch(m.matchId, x, winner, catalogue, t, t < 250 ? 1 : 250, out).ok());
    };
    // User a was created before b, so ordering ties by id would put a first. Only the time at
    // which the score was reached puts b ahead.
    play(b.userId, kHouseUserId, b.userId, 100);  // b: 3 first
    play(a.userId, kHouseUserId, a.userId, 200);  // a: 3 later
    // A winner of -1 is a draw. It is worth one point, against three for a win.
    play(c.userId, kHouseUserId, -1, 300);        // c: 1
    auto rows = store->Leaderboard(0, 50);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].userId, b.userId);
    EXPECT_EQ(rows[1].userId, a.userId);
    EXPECT_EQ(rows[2].userId, c.userId);
    EXPECT_EQ(rows[2].score, 1);
    EXPECT_EQ(store->LeaderboardRowOf(a.userId, 0).rank, 2);
    // Only c played in this period. The house drew that game too but gets no row.
    EXPECT_EQ(store->Leaderboard(250, 50).size(), 1u);
    EXPECT_EQ(store->LeaderboardRowOf(a.userId, 250).rank, 2);  // no points this week: after c
    for (const auto& r : rows) EXPECT_NE(r.userId, kHouseUserId);
}

TEST_P(StoreSuite, DailyRewardIsDueOncePerInterval) {
    User a = store->InitUser("a", {}, 1000);
    auto first = store->ClaimDaily(a.userId, 10000, 3600, {10, 20, 50});
    EXPECT_TRUE(first.granted);
    // The three amounts are paid together: 200 + 10 + 20 + 50 = 280.
    EXPECT_EQ(store->GetUser(a.userId)->coins, 280);
    // One second too early. The refusal returns the time and amounts of the earlier claim, not the
    // amounts offered now.
    auto again = store->ClaimDaily(a.userId, 10000 + 3599, 3600, {1, 1, 1});
    EXPECT_FALSE(again.granted);
    EXPECT_EQ(again.at, 10000);
    EXPECT_EQ(again.amounts, (std::vector<int32_t>{10, 20, 50}));
    // The interval is inclusive: exactly 3600 seconds later the reward is due again.
    EXPECT_TRUE(store->ClaimDaily(a.userId, 10000 + 3600, 3600, {1, 1, 1}).granted);
    ExpectBalanced();
}

TEST_F(SqliteStoreTest, UpgradingFromTheFirstSchemaCarriesScoresOver) {
    User a = store->InitUser("a", {}, 1000);
    Match m, out;
    ASSERT_TRUE(store->StartMatch(a.userId, kHouseUserId, "4", 100, m).ok());
    ASSERT_TRUE(store->FinishMatch(m.matchId, a.userId, a.userId, catalogue, 100, 1, out).ok());
    store.reset();
    // Take the file back to the first schema version, as an older server left it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("k.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE score_totals; DROP TABLE score_weeks; DROP TABLE IF EXISTS match_records; "
                           "CREATE INDEX score_events_at ON score_events(at); "
                           "CREATE INDEX score_events_user ON score_events(user_id); PRAGMA user_version = 1;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    store = OpenStore("sqlite:" + dir.File("k.db"), 1);
    auto rows = store->Leaderboard(0, 50);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].userId, a.userId);
    EXPECT_EQ(rows[0].score, 3);
}

TEST_F(SqliteStoreTest, ADatabaseFromANewerServerIsRefused) {
    store.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("k.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_THROW(OpenStore("sqlite:" + dir.File("k.db"), 1), std::runtime_error);
}

TEST_F(SqliteStoreTest, TheLogStartsOverUnderSteadyWrites) {
    User a = store->InitUser("a", {}, 1000);
    // Each change writes about one page to the log; checkpoints must let it start over every
    // eight thousand pages instead of growing by every change.
    for (int i = 0; i < 20000; ++i) ASSERT_TRUE(store->SetAvatar(a.userId, 1 + i % 3).ok());
    EXPECT_LT(fs::file_size(dir.File("k.db-wal")), 40u * 1024 * 1024);
}

TEST_P(StoreSuite, SettlementsFromManyThreadsEachPayOnce) {
    // With no entry fee, one player with 200 coins can start 200 matches; a fee of 20 would end
    // that after ten. A win pays 10.
    store->SetCity({"4", "R", 0, 10});
    User a = store->InitUser("a", {}, 1000);
    User b = store->InitUser("b", {}, 1000);
    std::vector<int32_t> matches;
    for (int i = 0; i < 200; ++i) {
        Match m;
        ASSERT_TRUE(store->StartMatch(a.userId, i % 2 ? b.userId : kHouseUserId, "4", 1000, m).ok());
        matches.push_back(m.matchId);
    }
    std::vector<std::thread> threads;
    // Threads t and t + 4 walk the same matches: threads 1 and 5 both take 1, 5, 9 and so on.
    // Every match thus has two competing reporters.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Every match is reported twice, by threads that race each other, plus refusals mixed in.
            for (size_t i = t % 4; i < matches.size(); i += 4) {
                Match out;
                EXPECT_TRUE(store->FinishMatch(matches[i], a.userId, a.userId, catalogue, 1001, 1000, out).ok());
                // 999999 is in none of these matches, so the call is refused even though the match
                // is already settled.
                EXPECT_EQ(store->FinishMatch(matches[i], 999999, a.userId, catalogue, 1001, 1000, out).outcome,
                          Outcome::Forbidden);
            }
        });
    for (auto& t : threads) t.join();
    // One payment per match gives 200 + 200 * 10 = 2200 coins. The same 200 wins at three points
    // each make the 600 below.
    EXPECT_EQ(store->GetUser(a.userId)->coins, 200 + 200 * 10);
    EXPECT_EQ(store->GetUser(a.userId)->matchCount, 200);
    // User b is the opponent only at odd positions, so half the matches count.
    EXPECT_EQ(store->GetUser(b.userId)->matchCount, 100);
    EXPECT_EQ(store->LeaderboardRowOf(a.userId, 0).score, 600);
    ExpectBalanced();
}

TEST_P(StoreSuite, AUnitCommitsItsChangesWithItsAnswerOrNothingAtAll) {
    User a = store->InitUser("a", {}, 1000);
    // The last field is the digest of the request: the same key with another digest counts as a
    // different request.
    const ReplayKey key{"a", "k-1", "digest-1"};
    // Works on the store handed in by RunUnit, so its changes belong to that unit. The match
    // number in the answer would expose a second run.
    auto start = [&](Store& tx) {
        Match m;
        EXPECT_TRUE(tx.StartMatch(a.userId, kHouseUserId, "4", 1000, m).ok());
        return "match " + std::to_string(m.matchId);
    };
    // The answer cannot be given after the change was made: nothing of it stays.
    EXPECT_THROW(store->RunUnit(key, 1000, [&](Store& tx) -> std::string {
        start(tx);
        throw std::runtime_error("answer lost");
    }), std::runtime_error);
    // The entry fee and its ledger entry were both undone by the exception.
    EXPECT_EQ(store->GetUser(a.userId)->coins, 200);
    EXPECT_EQ(store->Ledger(a.userId).size(), 1u);

    // The failed unit left the key unused, so the same key now runs as if for the first time.
    auto first = store->RunUnit(key, 1000, start);
    EXPECT_EQ(first.kind, UnitResult::Kind::Done);
    auto again = store->RunUnit(key, 1001, start);
    EXPECT_EQ(again.kind, UnitResult::Kind::Repeat);
    // The stored answer comes back and `start` is not run again; another run would have named a
    // new match.
    EXPECT_EQ(again.answer, first.answer);
    EXPECT_EQ(store->RunUnit(ReplayKey{"a", "k-1", "digest-2"}, 1001, start).kind, UnitResult::Kind::Mismatch);
    EXPECT_EQ(store->GetUser(a.userId)->coins, 180);  // one fee for one key

    // Without a key the unit still commits whole, and units do not nest.
    EXPECT_EQ(store->RunUnit(std::nullopt, 1002, start).kind, UnitResult::Kind::Done);
    EXPECT_EQ(store->GetUser(a.userId)->coins, 160);
    // A unit started inside a unit is a programming error, reported as logic_error, and charges
    // nothing.
    EXPECT_THROW(store->RunUnit(std::nullopt, 1003, [&](Store& tx) {
        return tx.RunUnit(std::nullopt, 1003, start).answer;
    }), std::logic_error);
    ExpectBalanced();
}

TEST_P(StoreSuite, TwoNodesOnOneDatabaseSettleEachMatchOnceAndRunEachKeyOnce) {
    store->SetCity({"4", "R", 0, 10});
    auto other = OpenStore(url, 4);  // a second node on the same database
    User a = store->InitUser("a", {}, 1000);
    User b = other->InitUser("b", {}, 1000);
    std::vector<int32_t> matches;
    for (int i = 0; i < 40; ++i) {
        Match m;
        // Matches start on alternating nodes, so each node later settles matches that the other
        // one created.
        ASSERT_TRUE((i % 2 ? store : other)->StartMatch(a.userId, b.userId, "4", 1000, m).ok());
        matches.push_back(m.matchId);
    }
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Odd threads use one node and even threads the other, while threads 0 and 1 report as
            // a, 2 and 3 as b. Each node thus receives reports from both players.
            Store& node = t % 2 ? *store : *other;
            for (int32_t id : matches) {
                Match out;
                EXPECT_TRUE(node.FinishMatch(id, t < 2 ? a.userId : b.userId, a.userId, catalogue, 1001, 1000, out).ok());
                EXPECT_TRUE(out.finished);
                EXPECT_EQ(out.winner, a.userId);
            }
            // One key sent to both nodes at once: the daily reward is claimed once.
            auto unit = node.RunUnit(ReplayKey{"a", "daily", "d"}, 5000, [&](Store& tx) {
                // Counts how often the body ran, not how often it took effect. A run that loses
                // the race may be undone, so the check below asks for at least one and leaves the
                // exact proof to the coins.
                ++runs;
                return std::to_string(tx.ClaimDaily(a.userId, 5000, 3600, {5, 5, 5}).granted);
            });
            EXPECT_NE(unit.kind, UnitResult::Kind::Mismatch);
        });
    for (auto& th : threads) th.join();
    // 200 to start, 40 wins at 10 and one daily reward of 15 make 615. A second claim would add
    // another 15.
    EXPECT_EQ(store->GetUser(a.userId)->coins, 200 + 40 * 10 + 15);
    EXPECT_EQ(other->GetUser(b.userId)->coins, 200);
    EXPECT_EQ(other->GetUser(a.userId)->matchCount, 40);
    EXPECT_EQ(store->LeaderboardRowOf(a.userId, 0).score, 40 * 3);
    EXPECT_GE(runs.load(), 1);
    ExpectBalanced();
}

TEST_P(StoreSuite, RewardsAndPurchasesRacingOnTwoNodesHappenOnce) {
    auto other = OpenStore(url, 4);
    std::vector<int32_t> players;
    for (int i = 0; i < 30; ++i) players.push_back(store->InitUser("p" + std::to_string(i), {}, 1000).userId);
    std::atomic<int> granted{0}, bought{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            Store& node = t % 2 ? *store : *other;
            // Every thread takes the players in the same order, so the claims meet.
            for (int32_t id : players) {
                // Only one of the six threads may get each grant and each purchase, so both
                // counters must end at the number of players.
                granted += node.ClaimDaily(id, 7000, 3600, {1, 1, 1}).granted ? 1 : 0;
                bought += node.BuyDesign(id, 4, 200, 7000).ok() ? 1 : 0;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(granted.load(), 30);
    EXPECT_EQ(bought.load(), 30);
    // 200 + 3 - 200 = 3: one reward of three coins and one design at 200.
    for (int32_t id : players) EXPECT_EQ(store->GetUser(id)->coins, 3);
    ExpectBalanced();

}

// The console's view of farming: draws of one pair past the daily allowance, and referrals whose
// two players then drew together; the same on both stores.
TEST_P(StoreSuite, DrawPairsAndReferralsForTheConsole) {
    ASSERT_TRUE(store->SetCity({"4", "Rasht", 20, 36}).ok());  // a paid draw gives 25 of the 20 back
    const int64_t day = 86400 * 20 + 3600;
    User a = store->InitUser("fa", {"A", 200, {1}}, day);
    User b = store->InitUser("fb", {"B", 200, {1}}, day);
    User c = store->InitUser("fc", {"C", 200, {1}}, day);
    ASSERT_TRUE(store->SetReferrer(b.userId, a.userId, 100, day + 1).ok());
    EXPECT_EQ(store->SetReferrer(a.userId, b.userId, 100, day + 2).outcome, Outcome::Conflict);
    Match m, out;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(store->StartMatch(a.userId, b.userId, "4", day + 10 + i, m).ok());
        ASSERT_TRUE(store->FinishMatch(m.matchId, a.userId, -1, catalogue, day + 10 + i, 0, out).ok());
    }
    ASSERT_TRUE(store->StartMatch(a.userId, c.userId, "4", day + 20, m).ok());
    ASSERT_TRUE(store->FinishMatch(m.matchId, a.userId, -1, catalogue, day + 20, 0, out).ok());
    // The pair's first draw paid 25 each, the two later ones only the fee back.
    EXPECT_EQ(store->GetUser(b.userId)->coins, 200 + 100 + 5);
    auto pairs = store->DrawPairs(day, 2, 10);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].userA, std::min(a.userId, b.userId));
    EXPECT_EQ(pairs[0].userB, std::max(a.userId, b.userId));
    EXPECT_EQ(pairs[0].draws, 3);
    EXPECT_EQ(pairs[0].feeBack, 2);
    EXPECT_EQ(pairs[0].coins, 2 * 5);
    EXPECT_EQ(store->DrawPairs(day, 1, 10).size(), 2u);
    EXPECT_TRUE(store->DrawPairs(day + 30, 1, 10).empty());
    auto referrals = store->Referrals(day, 10);
    ASSERT_EQ(referrals.size(), 1u);
    EXPECT_EQ(referrals[0].referrer, a.userId);
    EXPECT_EQ(referrals[0].referred, b.userId);
    EXPECT_EQ(referrals[0].coins, 100);
    EXPECT_EQ(referrals[0].drawsTogether, 3);
    ExpectBalanced();
}

TEST_P(StoreSuite, ConsoleOperatorsAuditAndEconomyFigures) {
    EXPECT_TRUE(store->AddOperator("mina", "pbkdf2-sha256$1$00$00", 1000).ok());
    // The refused second entry must not replace the stored hash, as the next check confirms.
    EXPECT_EQ(store->AddOperator("mina", "other", 1000).outcome, Outcome::Conflict);
    EXPECT_EQ(store->OperatorHash("mina"), "pbkdf2-sha256$1$00$00");
    EXPECT_FALSE(store->OperatorHash("nobody"));

    User a = store->InitUser("a", {"50%_off", 200, {1}}, 86400 * 10);
    User b = store->InitUser("b", {"Kaveh", 200, {1}}, 86400 * 10);
    EXPECT_TRUE(store->OperatorCredit(a.userId, 30, "refund", 86400 * 11 + 5).ok());
    // One coin more than the 200 the player has, so the balance would fall below zero.
    EXPECT_EQ(store->OperatorCredit(b.userId, -201, "too much", 86400 * 11).outcome, Outcome::NotEnoughCoins);
    // The house is no valid target for a credit and is reported as not found.
    EXPECT_EQ(store->OperatorCredit(kHouseUserId, 5, "x", 86400 * 11).outcome, Outcome::NotFound);
    EXPECT_TRUE(store->OperatorCredit(b.userId, -20, "abuse", 86400 * 11 + 9).ok());
    EXPECT_EQ(store->GetUser(a.userId)->coins, 230);
    EXPECT_EQ(store->Ledger(a.userId).back().reason, "operator: refund");
    ExpectBalanced();

    // The alias search takes % and _ literally.
    auto found = store->UsersByAlias("%_", 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].userId, a.userId);
    EXPECT_EQ(store->UsersByAlias("aVe", 10).size(), 1u) << "case does not matter for ASCII";

    Match m1, m2;
    ASSERT_TRUE(store->StartMatch(a.userId, b.userId, "4", 86400 * 12, m1).ok());
    ASSERT_TRUE(store->StartMatch(a.userId, kHouseUserId, "4", 86400 * 12 + 60, m2).ok());
    auto recent = store->RecentMatches(b.userId, 86400 * 13, 10);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].matchId, m1.matchId);
    // User 0 stands for every player.
    EXPECT_EQ(store->RecentMatches(0, 86400 * 13, 10).size(), 2u);
    // The time is an upper bound: the second match began at second 60, after this limit of 30.
    EXPECT_EQ(store->RecentMatches(0, 86400 * 12 + 30, 10).size(), 1u);
    EXPECT_EQ(store->OpenMatchCount(86400 * 12), 2);
    // Here the time is a lower bound, one second past the newer match, so nothing is counted.
    EXPECT_EQ(store->OpenMatchCount(86400 * 12 + 61), 0);

    auto days = store->LedgerByDay(86400 * 11);
    ASSERT_GE(days.size(), 3u);
    EXPECT_EQ(days[0].day, 86400 * 12);  // newest day first: the entry fees
    EXPECT_EQ(days[0].reason, "entry_fee");
    // The first match charged two players and the second only one, since the house pays no fee: 60
    // coins.
    EXPECT_EQ(days[0].destroyed, 2 * 20 + 20);
    bool refund = false, abuse = false;
    // Searches all rows, so the order of reasons within a day does not matter. The credits at
    // seconds 5 and 9 are both filed under the start of day 11.
    for (const auto& d : days) {
        refund |= d.day == 86400 * 11 && d.reason == "operator: refund" && d.created == 30;
        abuse |= d.day == 86400 * 11 && d.reason == "operator: abuse" && d.destroyed == 20;
    }
    EXPECT_TRUE(refund && abuse);
    auto earners = store->TopEarners(86400 * 10, 1);
    ASSERT_EQ(earners.size(), 1u);
    EXPECT_EQ(earners[0].userId, a.userId);
    // The 200 starting coins plus the refund of 30. The entry fees paid since are not subtracted.
    EXPECT_EQ(earners[0].earned, 230);

    store->AddAudit({0, "mina", "credit", "player 1 30 coins", 2000});
    store->AddAudit({0, "mina", "city", "city 4 fee 9", 2001});
    auto log = store->AuditLog(10);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].action, "city");  // newest first
    EXPECT_EQ(log[1].operatorName, "mina");
}

namespace {

// The rooms' records of open matches: which matches are left to end, with what their room last
// stored of them.
TEST_P(StoreSuite, OpenMatchesAreListedWithTheirLatestRecord) {
    User a = store->InitUser("a", {}, 1000);
    User b = store->InitUser("b", {}, 1000);
    User c = store->InitUser("c", {}, 1000);
    Match recorded, unrecorded, decided, house, settled, voided;
    ASSERT_TRUE(store->StartMatch(a.userId, b.userId, "4", 1000, recorded).ok());
    ASSERT_TRUE(store->StartMatch(b.userId, c.userId, "4", 1001, unrecorded).ok());
    ASSERT_TRUE(store->StartMatch(a.userId, c.userId, "4", 1002, decided).ok());
    ASSERT_TRUE(store->StartMatch(c.userId, kHouseUserId, "4", 1003, house).ok());
    ASSERT_TRUE(store->StartMatch(a.userId, b.userId, "4", 1004, settled).ok());
    ASSERT_TRUE(store->StartMatch(a.userId, b.userId, "4", 1004, voided).ok());
    Match out;
    std::vector<Refund> refunds;
    ASSERT_TRUE(store->FinishMatch(settled.matchId, a.userId, a.userId, catalogue, 1005, 1000, out).ok());
    ASSERT_TRUE(store->RefundMatch(voided.matchId, {a.userId, b.userId}, 1005, out, refunds).ok());
    store->SaveMatchRecord(recorded.matchId, "{\"n\":1}", "node-1", false, 1010);
    store->SaveMatchRecord(recorded.matchId, "{\"n\":2}", "node-1", false, 1011);
    store->SaveMatchRecord(decided.matchId, "{\"n\":2}", "node-1", true, 1011);
    // A late write of an earlier state does not undo the result.
    store->SaveMatchRecord(decided.matchId, "{\"n\":1}", "node-2", false, 1012);
    EXPECT_EQ(store->MatchRecordOf(decided.matchId), "{\"n\":2}");

    // The house match has no room, the settled and the void one are done: none is listed.
    auto open = store->OpenMatches(100);
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0].matchId, recorded.matchId);
    EXPECT_EQ(open[0].record, "{\"n\":2}");
    EXPECT_EQ(open[0].node, "node-1");
    EXPECT_FALSE(open[0].decided);
    EXPECT_EQ(open[0].saved, 1011);
    EXPECT_EQ(open[0].userId1, a.userId);
    EXPECT_EQ(open[0].userId2, b.userId);
    EXPECT_EQ(open[1].matchId, unrecorded.matchId);
    EXPECT_FALSE(open[1].record.has_value());
    EXPECT_EQ(open[1].started, 1001);
    EXPECT_EQ(open[2].matchId, decided.matchId);
    EXPECT_TRUE(open[2].decided);
    EXPECT_EQ(open[2].node, "node-1");
    EXPECT_EQ(store->OpenMatches(1).size(), 1u);

    ASSERT_TRUE(store->RefundMatch(recorded.matchId, {a.userId, b.userId}, 1020, out, refunds).ok());
    open = store->OpenMatches(100);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].matchId, unrecorded.matchId);
    ExpectBalanced();
}

}  // namespace
