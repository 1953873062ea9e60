// The operator console's API against the real server: login, lock-out, expiry, CSRF refusal,
// each page's data, and a credit that the ledger and the audit log show.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "rules/MatchMove.h"
#include "rules/MatchState.h"
#include "server/store/Store.h"
#include "tests/support/ServerProcess.h"

namespace korvish::test {
namespace {

using nlohmann::json;

// A browser's side of the console: the session cookie and the CSRF token it was given.
struct Operator {
    // Until a login succeeds, cookie and csrf are empty and the requests go out as a stranger's. A
    // copy shares the server and carries the same session.
    explicit Operator(ServerProcess& s) : server(s) {}
    ServerProcess& server;
    std::string cookie, csrf;

    // Builds the request by hand, so a test decides which headers go with it. With withCsrf false
    // the token stays out even when one is held, which is how a change without a token is tried
    // from inside a valid session.
    HttpReply Post(const std::string& path, const json& body, bool withCsrf = true) {
        std::string text = body.dump();
        std::string req = "POST /korvish/console/api/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n";
        if (!cookie.empty()) req += "Cookie: korvish_console=" + cookie + "\r\n";
        if (withCsrf && !csrf.empty()) req += "X-Korvish-Csrf: " + csrf + "\r\n";
        // The empty line ends the headers. Content-Length was taken from the dumped text, so that
        // same text has to follow unchanged.
        return server.Raw(req + "\r\n" + text);
    }
    // Sends the cookie but no CSRF token, so the pages read this way have to answer on the session
    // alone.
    HttpReply Get(const std::string& pathAndQuery) {
        std::vector<std::string> headers;
        if (!cookie.empty()) headers.push_back("Cookie: korvish_console=" + cookie);
        return server.Get("/korvish/console/api/" + pathAndQuery, headers);
    }
    // Posts without a token, since the token arrives with the answer to a good login. On a 200
    // with the expected cookie both members are replaced; on a refusal they keep what they held,
    // so a failed login does not drop an earlier session.
    HttpReply Login(const std::string& name, const std::string& password) {
        auto r = Post("login", {{"name", name}, {"password", password}}, false);
        std::smatch m;
        // The first group takes the hex digits up to the semicolon and becomes the cookie sent
        // back. The matches point into r.head, so r has to outlive m.
        if (r.status == 200 && std::regex_search(r.head, m, std::regex("Set-Cookie: korvish_console=([0-9a-f]+);([^\r]*)"))) {
            cookie = m[1];
            csrf = r.json.value("csrf", "");
        }
        return r;
    }
};

// Adds the operator with the admin command beside the running server and returns the password that
// the command prints. If the text does not match, the test is marked failed and the password comes
// back empty.
std::string AddOperator(ServerProcess& server, const std::string& name) {
    std::string out;
    EXPECT_EQ(server.Admin({"operator", "add", name}, &out), 0) << out;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(out, m, std::regex("password ([A-Za-z0-9]{20})")));
    return m[1];
}

// Two players, a finished match between them and the record of its moves, put in the store the
// server uses (SQLite takes a second connection beside the server's).
struct Fixture {
    // The numbers the store gave the two players and their match; tests compare the console's
    // answers with these and assume no fixed values.
    int32_t white = 0, black = 0, matchId = 0;
    std::string final;  // the rules library's position after the last move
};
// Writes straight to the database file, so the server must have been started and its dataDir
// known. The order counts: the players' numbers are needed to start the match, and the match's
// number to save its record.
Fixture AddRecordedMatch(ServerProcess& server) {
    auto store = store::OpenStore("sqlite:" + server.dataDir + "/korvish.db", 1);
    Fixture f;
    f.white = store->InitUser("aa11", {"Parvin", 300, {1}}, 1767000000).userId;
    f.black = store->InitUser("bb22", {"Kaveh", 300, {1}}, 1767000000).userId;
    store::Match m;
    EXPECT_TRUE(store->StartMatch(f.white, f.black, "2", 1767000100, m).ok());
    f.matchId = m.matchId;
    // The moves come from a recorded game in the rules library's notation, so the record holds a
    // legal game that can be replayed.
    auto moves = AI_Korvish::DecodeMoves(kHouseLosesFairly).moves;
    json list = json::array();
    // Even moves are white's and odd ones black's, so of the 13 moves the last, i = 12, is
    // white's, which fits the Winner below. Moves lie 5 seconds apart: the last is at
    // 1767000160000, before EndedAt.
    for (size_t i = 0; i < moves.size(); ++i)
        list.push_back({{"UserId", i % 2 ? f.black : f.white}, {"Row", moves[i].row}, {"Column", moves[i].column},
                        {"Quadrant", moves[i].quadrant}, {"Angle", moves[i].angle}, {"At", 1767000100000 + 5000 * i}});
    // Times inside the record are in milliseconds, while the store's own calls take seconds:
    // StartedAt 1767000100000 is the 1767000100 given to StartMatch.
    json record = {{"MatchId", f.matchId}, {"Room", "r1"}, {"CityId", "2"}, {"White", f.white}, {"Black", f.black},
                   {"StartedAt", 1767000100000}, {"Moves", list}, {"Result", "FiveInARow"}, {"Winner", f.white},
                   {"EndedAt", 1767000200000}};
    store->SaveMatchRecord(f.matchId, record.dump(), "", true, 1767000200);
    // Replays the moves here, apart from the server, so that a test can compare the server's final
    // position with one worked out by itself.
    auto replay = AI_Korvish::MatchState::Replay(moves);
    EXPECT_TRUE(replay.ok());
    f.final = replay.state.Digits();
    return f;
}

TEST(ConsoleApi, WithoutLoginEveryPathIs401AndThePageIsServed) {
    ServerProcess server;
    Operator anon{server};
    for (const char* path : {"session", "players?q=1", "economy", "settings", "live", "audit", "match?id=1"})
        EXPECT_EQ(anon.Get(path).status, 401) << path;
    // No session and no token either: the answer is 401, not the 403 that a logged-in operator
    // gets for a missing token.
    EXPECT_EQ(anon.Post("city", {{"cityId", "1"}, {"fee", 1}}).status, 401);
    auto page = server.Get("/korvish/console/", {});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("id=\"login\""), std::string::npos);
    EXPECT_LT(page.body.size(), 100 * 1024u);
    EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
    // korvish.db is the store's file in the data directory; a path that climbs out of the
    // console's own files must end in 404.
    EXPECT_EQ(server.Get("/korvish/console/../korvish.db", {}).status, 404);
    EXPECT_EQ(server.Get("/korvish/console/console.js", {}).status, 200);
}

TEST(ConsoleApi, TheCookieIsSecureWhenTheBrowserCameOverTls) {
    ServerProcess server({"--rate-limit", "0", "--trusted-proxy", "127.0.0.2/32", "--console-allow", "127.0.0.0/8"});
    std::string password = AddOperator(server, "mina");
    // Logs in from `source` with an optional X-Forwarded-Proto header, which Operator::Post cannot
    // send, and tells whether the cookie it got carries the Secure attribute. The source address
    // stays set on the server object until the next call changes it.
    auto login = [&](const char* source, const std::string& proto) {
        std::string text = json{{"name", "mina"}, {"password", password}}.dump();
        std::string req = "POST /korvish/console/api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n";
        if (!proto.empty()) req += "X-Forwarded-Proto: " + proto + "\r\n";
        server.sourceAddress = source;
        auto r = server.Raw(req + "\r\n" + text);
        EXPECT_EQ(r.status, 200) << r.body;
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.head, m, std::regex("Set-Cookie: ([^\r]*)"))) << r.head;
        return std::string(m[1]).find("; Secure") != std::string::npos;
    };
    EXPECT_TRUE(login("127.0.0.2", "https")) << "nginx in front says the browser used TLS";
    EXPECT_FALSE(login("127.0.0.2", "http"));
    EXPECT_FALSE(login("127.0.0.2", ""));
    EXPECT_FALSE(login("127.0.0.3", "https")) << "only a trusted proxy is believed";
}

TEST(ConsoleApi, LoginGivesAStrictHttpOnlyCookieAndWrongPasswordsLockOut) {
    ServerProcess server({"--rate-limit", "0", "--console-max-failures", "3"});
    std::string password = AddOperator(server, "mina");
    std::string again;
    EXPECT_EQ(server.Admin({"operator", "add", "mina"}, &again), 1) << "a name is added once";

    Operator op{server};
    auto ok = op.Login("mina", password);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_NE(ok.head.find("HttpOnly"), std::string::npos);
    EXPECT_NE(ok.head.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(ok.head.find("Max-Age=1800"), std::string::npos);
    EXPECT_EQ(op.Get("session").json["operator"], "mina");
    // Logging out ends the session.
    EXPECT_EQ(op.Post("logout", json::object()).status, 200);
    // Nothing clears op's cookie at logout, so this request still sends it; the 401 shows that the
    // session ended on the server.
    EXPECT_EQ(op.Get("session").status, 401);

    Operator guess{server};
    // A failure under another name must not count against mina. With a limit of 3, if it did, the
    // third wrong password below would already meet the lock and get 429 in place of 401.
    EXPECT_EQ(guess.Login("nobody", password).status, 401);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(guess.Login("mina", "wrong" + std::to_string(i)).status, 401) << i;
    // Locked now: even the right password is refused, and nothing is set.
    auto locked = guess.Login("mina", password);
    EXPECT_EQ(locked.status, 429) << locked.body;
    EXPECT_EQ(locked.head.find("Set-Cookie"), std::string::npos);
    // A cookie of the right form that belongs to no session is answered like a missing one.
    EXPECT_EQ(server.Get("/korvish/console/api/session", {"Cookie: korvish_console=" + std::string(64, 'a')}).status,
              401);
}

TEST(ConsoleApi, SessionsExpire) {
    ServerProcess server({"--rate-limit", "0", "--console-session-seconds", "1"});
    std::string password = AddOperator(server, "ali");
    Operator op{server};
    ASSERT_EQ(op.Login("ali", password).status, 200);
    // The session ends within a second or so (its end is kept in whole seconds): ask until it has.
    int status = 0;
    // Polling every 50 ms also shows that use does not prolong a session: if each request renewed
    // the one second, it would not end. Should it still be open after 30 seconds, status is left
    // at 200 and the check below fails.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < until;) {
        status = op.Get("session").status;
        if (status != 200) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 401);
}

TEST(ConsoleApi, ChangesNeedTheSessionsCsrfToken) {
    ServerProcess server;
    std::string password = AddOperator(server, "sara");
    Operator op{server};
    ASSERT_EQ(op.Login("sara", password).status, 200);
    EXPECT_EQ(op.Post("city", {{"cityId", "1"}, {"fee", 7}}, false).status, 403);
    // The copy keeps the valid cookie and swaps the token, so the 403 can come from the token
    // alone.
    Operator forged = op;
    forged.csrf = std::string(64, '0');
    EXPECT_EQ(forged.Post("city", {{"cityId", "1"}, {"fee", 7}}).status, 403);
    std::string cities;
    server.Admin({"city", "list"}, &cities);
    // The tab after the number ends the field, so a fee such as 70 or 77 would not be mistaken for
    // 7.
    EXPECT_EQ(cities.find("fee 7\t"), std::string::npos) << cities;
    // A GET cannot change anything, and a change is a POST.
    EXPECT_EQ(op.Get("city?cityId=1&fee=7").status, 405);
}

TEST(ConsoleApi, PagesShowTheStoreAndACreditGoesThroughTheLedgerAndTheAudit) {
    ServerProcess server;
    // Done before the console is asked for anything, since the player, match and economy checks
    // below all read these rows.
    Fixture f = AddRecordedMatch(server);
    std::string password = AddOperator(server, "reza");
    Operator op{server};
    ASSERT_EQ(op.Login("reza", password).status, 200);

    // Players: by number and by alias.
    auto byNumber = op.Get("players?q=" + std::to_string(f.white));
    ASSERT_EQ(byNumber.status, 200);
    EXPECT_EQ(byNumber.json["players"][0]["alias"], "Parvin");
    auto byAlias = op.Get("players?q=ave");
    // "ave" stands in the middle of Kaveh and not in Parvin, so exactly one hit shows a search by
    // part of the alias.
    ASSERT_EQ(byAlias.json["players"].size(), 1u) << byAlias.body;
    EXPECT_EQ(byAlias.json["players"][0]["userId"], f.black);

    // A credit with a reason, a debit beyond the coins refused, one without a reason refused.
    EXPECT_EQ(op.Post("credit", {{"userId", f.white}, {"amount", 50}, {"reason", "lost connection refund"}}).status, 200);
    EXPECT_EQ(op.Post("credit", {{"userId", f.white}, {"amount", -100000}, {"reason", "x"}}).status, 409);
    // A reason of blanks counts as none.
    EXPECT_EQ(op.Post("credit", {{"userId", f.white}, {"amount", 5}, {"reason", " "}}).status, 400);
    EXPECT_EQ(op.Post("credit", {{"userId", 999999}, {"amount", 5}, {"reason", "x"}}).status, 404);

    auto player = op.Get("player?id=" + std::to_string(f.white));
    ASSERT_EQ(player.status, 200) << player.body;
    // StartMatch took the city's entry fee; the credit follows with a running balance.
    const json& ledger = player.json["ledger"];
    // Stops the test here if rows are missing, because back() on an empty array is undefined. Rows
    // come oldest first, so the credit just made is the last one.
    ASSERT_GE(ledger.size(), 3u) << player.body;
    EXPECT_EQ(ledger.back()["reason"], "operator: lost connection refund");
    EXPECT_EQ(ledger.back()["amount"], 50);
    // The balance after the newest row has to equal the coins the player holds now.
    EXPECT_EQ(ledger.back()["balance"], player.json["player"]["coins"]);
    EXPECT_EQ(player.json["matches"][0]["matchId"], f.matchId);

    auto audit = op.Get("audit");
    ASSERT_EQ(audit.status, 200);
    bool seen = false;
    for (const auto& e : audit.json["audit"])
        if (e["action"] == "credit" && e["operator"] == "reza" &&
            e["detail"].get<std::string>().find("lost connection refund") != std::string::npos)
            seen = true;
    EXPECT_TRUE(seen) << audit.body;
    // Of the four credit requests one held; the three refused ones must leave no row.
    EXPECT_EQ(audit.json["audit"].size(), 2u) << "the login and the one credit that held: " << audit.body;

    // Matches: the list, and the record with the rules library's replay.
    auto list = op.Get("matches?user=" + std::to_string(f.black));
    ASSERT_EQ(list.json["matches"].size(), 1u);
    auto match = op.Get("match?id=" + std::to_string(f.matchId));
    ASSERT_EQ(match.status, 200);
    EXPECT_EQ(match.json["record"]["Moves"].size(), 13u);
    EXPECT_EQ(match.json["replay"]["valid"], true);
    // Equal positions show that the server read the stored moves in order and replayed them to the
    // same end.
    EXPECT_EQ(match.json["replay"]["final"], f.final);
    EXPECT_EQ(op.Get("match?id=424242").status, 404);

    // Economy: the coins held equal the ledger, and today's earners (by the ledger's own time).
    auto economy = op.Get("economy");
    ASSERT_EQ(economy.status, 200);
    // The flag is checked together with the two sums it stands for: the players' coins and the
    // total of the ledger.
    EXPECT_EQ(economy.json["balanced"], true);
    EXPECT_EQ(economy.json["coins"], economy.json["ledger"]);
    bool refund = false;
    // The sum for this reason is exactly 50, the one credit that held.
    for (const auto& d : economy.json["days"])
        if (d["reason"] == "operator: lost connection refund" && d["created"] == 50) refund = true;
    EXPECT_TRUE(refund) << economy.body;
    ASSERT_FALSE(economy.json["earnersToday"].empty());
    EXPECT_EQ(economy.json["earnersToday"][0]["userId"], f.white);

    // Settings: a city changed with admin's checks, seen by `admin city list`.
    EXPECT_EQ(op.Post("city", {{"cityId", "2"}, {"fee", -1}}).status, 400);
    // City 2 exists, so a fee by itself is enough to change it; for an unknown number the missing
    // values cannot be taken from anywhere.
    EXPECT_EQ(op.Post("city", {{"cityId", "99"}, {"fee", 1}}).status, 400) << "a new city needs all three";
    auto city = op.Post("city", {{"cityId", "2"}, {"fee", 77}});
    ASSERT_EQ(city.status, 200) << city.body;
    std::string cities;
    server.Admin({"city", "list"}, &cities);
    EXPECT_NE(cities.find("2\t"), std::string::npos);
    EXPECT_NE(cities.find("fee 77\t"), std::string::npos) << cities;
    EXPECT_EQ(op.Post("config", {{"key", "RewardsHours"}, {"value", "12"}}).status, 200);
    auto camp = op.Post("campaign/add", {{"title", "Nowruz"}, {"description", "d"}, {"url", "http://127.0.0.1/p.png"}});
    ASSERT_EQ(camp.status, 200);
    EXPECT_EQ(op.Post("campaign/add", {{"title", "x"}}).status, 400);
    auto settings = op.Get("settings");
    bool configSeen = false;
    // The value was sent as text and must come back as the text "12", not as a number.
    for (const auto& c : settings.json["configs"]) configSeen |= c["key"] == "RewardsHours" && c["value"] == "12";
    EXPECT_TRUE(configSeen);
    EXPECT_EQ(settings.json["campaigns"].back()["title"], "Nowruz");
    EXPECT_EQ(op.Post("campaign/remove", {{"id", camp.json["id"]}}).status, 200);
    // Removing the same campaign twice gives 404, so a repeated request is told apart from one
    // that did something.
    EXPECT_EQ(op.Post("campaign/remove", {{"id", camp.json["id"]}}).status, 404);

    auto live = op.Get("live");
    ASSERT_EQ(live.status, 200);
    // The fixture wrote its match to the store without a player connecting, so no room was opened.
    EXPECT_EQ(live.json["openRooms"], 0);
    EXPECT_EQ(live.json["matchesInProgress"], 0) << "the fixture's match started long ago";
    // This test's own requests are what makes the rate greater than zero.
    EXPECT_GT(live.json["requestsPerSecond"].get<double>(), 0.0);
}

TEST(ConsoleApi, TheConsoleAnswersOnlyTheAddressesItIsFor) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string from;
        std::vector<std::string> headers;
        int status;
    } cases[] = {
        {"loopback, by default", {}, "127.0.0.1", {}, 200},
        {"another address, by default", {}, "127.0.0.2", {}, 404},
        {"a listed address", {"--console-allow", "127.0.0.2/32"}, "127.0.0.2", {}, 200},
        {"loopback once others are listed", {"--console-allow", "127.0.0.2/32"}, "127.0.0.1", {}, 404},
        // nginx on the node's machine forwards the public's requests from loopback.
        {"the public through a trusted proxy", {"--trusted-proxy", "127.0.0.1/32"}, "127.0.0.1",
         {"X-Forwarded-For: 203.0.113.9"}, 404},
        {"an operator through a trusted proxy", {"--trusted-proxy", "127.0.0.1/32", "--console-allow", "203.0.113.0/24"},
         "127.0.0.1", {"X-Forwarded-For: 203.0.113.9"}, 200},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--rate-limit", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The options are given at start, so each case needs a server of its own.
        ServerProcess server(args);
        server.sourceAddress = c.from;
        EXPECT_EQ(server.Get("/korvish/console/", c.headers).status, c.status) << c.what;
        auto login = server.Get("/korvish/console/api/session", c.headers);
        // Where the console is served, a request without a session gets 401. Elsewhere the API
        // answers 404 like the page, not 401.
        EXPECT_EQ(login.status, c.status == 200 ? 401 : 404) << c.what;
    }
}

TEST(ConsoleApi, LoginsAreLimitedPerAddress) {
    // The lock-out also answers 429, so its limit is raised to 1000 to keep it out of the way of
    // the limit per address.
    ServerProcess server({"--rate-limit", "0", "--console-allow", "127.0.0.0/8", "--console-logins-per-minute", "1",
                          "--console-max-failures", "1000"});
    AddOperator(server, "mina");
    Operator first{server};
    // The burst (10), then refused at once without a password check.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(first.Login("mina", "wrong").status, 401) << i;
    auto refused = first.Login("mina", "wrong");
    EXPECT_EQ(refused.status, 429);
    // The text tells this 429 from the one for a locked name.
    EXPECT_EQ(refused.json.value("error", ""), "too many logins from this address; try again in a minute");
    // Another address is not held up.
    server.sourceAddress = "127.0.0.2";
    Operator second{server};
    EXPECT_EQ(second.Login("mina", "wrong").status, 401);
}

// What strangers type as names neither locks an operator out of the audit log's first page nor
// writes rows; an operator's own lock-out is written once, with the address it came from.
TEST(ConsoleApi, OnlyAnOperatorsLockOutIsAudited) {
    ServerProcess server({"--rate-limit", "0", "--console-max-failures", "3"});
    AddOperator(server, "mina");
    Operator guess{server};
    // Tries ghost0, ghost1 and ghost0 again: two failures and one, both under the limit of 3.
    // Failures are counted by name, so the six tries before mina's first take none of hers.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(guess.Login("ghost" + std::to_string(i % 2), "x").status, 401);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(guess.Login("ghost", "x").status, 401) << i;
    EXPECT_EQ(guess.Login("ghost", "x").status, 429) << "an unknown name locks as a known one does";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(guess.Login("mina", "x").status, 401) << i;
    EXPECT_EQ(guess.Login("mina", "x").status, 429);
    // Read from the store directly, since a console login would add a row of its own and mina is
    // locked out by now.
    auto store = store::OpenStore("sqlite:" + server.dataDir + "/korvish.db", 1);
    std::vector<std::string> rows;
    for (const auto& e : store->AuditLog(100)) rows.push_back(e.operatorName + " " + e.action + " " + e.detail);
    // Comparing the whole list proves that the ghosts left no row and that mina's refused fourth
    // try added no second one.
    EXPECT_EQ(rows, std::vector<std::string>{"mina lockout after repeated wrong passwords from 127.0.0.1"});
}

TEST(ConsoleApi, TheFlagSwitchesItOff) {
    ServerProcess server({"--rate-limit", "0", "--no-console"});
    // Without the flag these two requests get 200 and 401, as the earlier tests show, so both 404s
    // come from the switch.
    EXPECT_EQ(server.Get("/korvish/console/", {}).status, 404);
    EXPECT_EQ(server.Get("/korvish/console/api/session", {}).status, 404);
}

}  // namespace
}  // namespace korvish::test
