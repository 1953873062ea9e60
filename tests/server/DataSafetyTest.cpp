// Black-box tests of what the running server keeps: one process per data folder, answers to
// repeated requests stored with their change, and no secret in what is kept for repeats.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <thread>

#include "RoomClient.h"
#include "tests/support/ServerProcess.h"

using namespace korvish::test;
using nlohmann::json;

namespace {

// Runs SQL against the server's database file from outside, as another program would.
void Sql(const ServerProcess& server, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((std::filesystem::path(server.dataDir) / "korvish.db").c_str(), &db), SQLITE_OK);
    // The running server has the same file open, so a statement that meets its lock is retried for
    // up to 5000 ms instead of failing with SQLITE_BUSY at once.
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Every value of every column of `table`, as text.
std::vector<std::string> Cells(const ServerProcess& server, const std::string& table) {
    std::vector<std::string> cells;
    sqlite3* db = nullptr;
    // A failed open or prepare gives an empty list and no test failure, so a caller that looks for
    // something absent must first check that cells came back.
    if (sqlite3_open((std::filesystem::path(server.dataDir) / "korvish.db").c_str(), &db) != SQLITE_OK) return cells;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT * FROM " + table).c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                auto* text = sqlite3_column_text(st, i);
                cells.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return cells;
}

struct Player {
    std::string device;
    int id = 0;
};

Player Register(ServerProcess& server, const std::string& key = "") {
    Player p{NewDevice(), 0};
    auto r = server.Api("init?UDID=" + p.device, p.device, key);
    EXPECT_EQ(r.code(), 200) << r.body;
    if (r.code() == 200) p.id = r.data()["UserInfo"]["UserId"].get<int>();
    return p;
}

// A failed request gives -1, which matches none of the balances these tests expect, so it cannot
// pass for an unchanged one.
int64_t Coins(ServerProcess& server, const Player& p) {
    auto r = server.Api("profile?UserId=" + std::to_string(p.id), p.device);
    return r.code() == 200 ? r.data()["UserInfo"]["Coins"].get<int64_t>() : -1;
}

}  // namespace

// `p`'s connection waiting alone in a closed two-player room of Rasht, where the house sits down
// once a match against it is started.
RoomClient WaitingForTheHouse(ServerProcess& server, const std::string& device) {
    RoomClient c;
    EXPECT_EQ(c.Open(server.port, device), 101);
    EXPECT_TRUE(c.Until("connected"));
    c.Send({{"op", "create"}, {"name", "House" + NewDevice().substr(0, 12)}, {"maxPlayers", 2}, {"open", false},
            {"visible", false}, {"props", {{"map", "4"}}}});
    EXPECT_TRUE(c.Until("joined"));
    return c;
}

TEST(DataSafety, ASecondServerOnTheSameDataFolderRefusesToStartWhileAdminWorks) {
    ServerProcess server;
    // Port 0 lets the system pick a free port, so a refusal comes from the shared folder and not
    // from a taken address.
    auto second = RunServerBinary({"--listen", "127.0.0.1:0", "--data-dir", server.dataDir}, 10);
    EXPECT_EQ(second.exitCode, 2) << second.output;
    EXPECT_NE(second.output.find("already serving"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("listening"), std::string::npos) << second.output;

    // Admin commands go on working beside the running server, and it serves what they set.
    std::string out;
    EXPECT_EQ(server.Admin({"config", "set", "AppVersion", "7.5"}, &out), 0) << out;
    Player p = Register(server);
    auto configs = server.Api("configs", p.device);
    EXPECT_NE(configs.body.find("7.5"), std::string::npos) << configs.body;

    // A lock left by a process that is gone (killed, crashed) holds nobody back.
    std::string dir = server.dataDir + "-after";
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the third server starts.
    std::ofstream(std::filesystem::path(dir) / "korvish.db.lock") << "4194304\n";
    auto third = RunServerBinary({"--listen", "127.0.0.1:0", "--data-dir", dir}, 10, "listening");
    EXPECT_NE(third.output.find("listening"), std::string::npos) << third.output;
    std::filesystem::remove_all(dir);
}

TEST(DataSafety, AnAnswerThatCannotBeKeptUndoesItsChange) {
    ServerProcess server;
    Player a = Register(server);
    std::string q = "startmatch?UserId1=" + std::to_string(a.id) + "&UserId2=65&CityId=4";
    RoomClient room = WaitingForTheHouse(server, a.device);
    // Storing the answer fails after the match would have been made.
    Sql(server, "CREATE TRIGGER refuse_replays BEFORE INSERT ON replays BEGIN SELECT RAISE(ABORT, 'full'); END;");
    auto failed = server.Api(q, a.device, "k-1");
    EXPECT_EQ(failed.code(), 500) << failed.body;
    EXPECT_NE(failed.body.find("nothing was changed"), std::string::npos) << failed.body;
    EXPECT_EQ(Coins(server, a), 200) << "a change was made although the answer said nothing was";

    Sql(server, "DROP TRIGGER refuse_replays;");
    auto first = server.Api(q, a.device, "k-1");
    auto again = server.Api(q, a.device, "k-1");
    EXPECT_EQ(first.code(), 200) << first.body;
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(Coins(server, a), 180);  // one fee for one key
    std::string out;
    EXPECT_EQ(server.Admin({"audit"}, &out), 0) << out;
}

TEST(DataSafety, WhatIsKeptForRepeatsHoldsNoCredentialAndNoPushId) {
    ServerProcess server;
    // The answer to init carries the UDID, as the repeat below shows, so registering under a key
    // makes the server store an answer that could contain the credential.
    Player a = Register(server, "init-key");
    const std::string push = "push-" + NewDevice() + NewDevice();
    auto set = server.Api("setfirebaseid?UserId=" + std::to_string(a.id) + "&Firebaseid=" + push, a.device, "push-key");
    ASSERT_EQ(set.code(), 200) << set.body;

    auto cells = Cells(server, "replays");
    // With no cells the loop below would check nothing and still pass.
    ASSERT_FALSE(cells.empty());
    for (const auto& cell : cells) {
        EXPECT_EQ(cell.find(a.device), std::string::npos) << "device credential kept: " << cell;
        EXPECT_EQ(cell.find(push), std::string::npos) << "push id kept: " << cell;
    }
    // A repeat still gets the whole first answer, the device's own credential included.
    auto again = server.Api("init?UDID=" + a.device, a.device, "init-key");
    EXPECT_EQ(again.code(), 200) << again.body;
    EXPECT_EQ(again.data()["UserInfo"]["UDID"], a.device);
    EXPECT_EQ(again.data()["UserInfo"]["UserId"], a.id);
    auto setAgain = server.Api("setfirebaseid?UserId=" + std::to_string(a.id) + "&Firebaseid=" + push, a.device, "push-key");
    EXPECT_EQ(setAgain.body, set.body);
    // The key is the same but the push id has an extra "x" in front, so this is a different
    // request: it is refused with 422 and not answered with the stored reply.
    auto other = server.Api("setfirebaseid?UserId=" + std::to_string(a.id) + "&Firebaseid=x" + push, a.device, "push-key");
    EXPECT_EQ(other.code(), 422) << other.body;
}

TEST(DataSafety, TheServerAndAdminWorkOnPostgreSQL) {
    const char* server = std::getenv("KORVISH_TEST_POSTGRES");
    if (!server || !*server)
        GTEST_SKIP() << "KORVISH_TEST_POSTGRES is not set, so the server is NOT tested on PostgreSQL here; "
                        "scripts/test starts a private server and sets it";
    std::string base = server;
    std::string db = "k_e2e_" + std::to_string(::getpid());
    auto psql = [&](const std::string& sql) {
        PGconn* c = PQconnectdb(base.c_str());
        PGresult* r = PQexec(c, sql.c_str());
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(c);
    };
    psql("DROP DATABASE IF EXISTS " + db);
    psql("CREATE DATABASE " + db);
    std::string url = base.substr(0, base.rfind('/') + 1) + db;
    {
        // Two nodes on one database: a match started on one is finished on the other and settles
        // once (the house wins: its player leaves after the first turn).
        ServerProcess a({"--rate-limit", "0", "--database", url, "--house-pace-percent", "0"});
        ServerProcess b({"--rate-limit", "0", "--database", url});
        Player p = Register(a);
        RoomClient room = WaitingForTheHouse(a, p.device);
        auto start = a.Api("startmatch?UserId1=" + std::to_string(p.id) + "&UserId2=65&CityId=4", p.device, "s-1");
        ASSERT_EQ(start.code(), 200) << start.body;
        int match = start.data()["MatchId"].get<int>();
        room.Send({{"op", "raise"}, {"code", 5}, {"to", "others"}, {"content", {0, 0, "00", -90}}});
        room.Send({{"op", "raise"}, {"code", 6}, {"to", "all"}, {"content", json::array()}});
        std::optional<json> echo;
        while ((echo = room.Next()) && !((*echo)["op"] == "event" && (*echo)["code"] == 6 && (*echo)["actor"] == 1))
            ASSERT_NE((*echo)["op"], "refused") << echo->dump();
        ASSERT_TRUE(echo);
        room.Send({{"op", "leave"}});
        ASSERT_TRUE(room.Until("left"));
        std::string finish = "finishmatch?MatchId=" + std::to_string(match) + "&Winner=65";
        // The other node reads the decided record once the first has stored it: "not yet" until then.
        HttpReply onB;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             (onB = b.Api(finish, p.device, "f-1")).code() == 409 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto onA = a.Api(finish, p.device, "f-1");
        EXPECT_EQ(onB.code(), 200) << onB.body;
        EXPECT_EQ(onA.body, onB.body);
        EXPECT_EQ(Coins(b, p), 200 - 20);

        auto set = RunServerBinary({"--database", url, "admin", "city", "set", "4", "--prize", "50"}, 30);
        EXPECT_EQ(set.exitCode, 0) << set.output;
        auto audit = RunServerBinary({"--database", url, "admin", "audit"}, 30);
        EXPECT_EQ(audit.exitCode, 0) << audit.output;
        EXPECT_NE(audit.output.find("balanced"), std::string::npos) << audit.output;
        EXPECT_NE(a.Api("cities", p.device).body.find("50"), std::string::npos);
    }
    psql("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
}
