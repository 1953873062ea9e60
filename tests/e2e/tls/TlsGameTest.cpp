// Two headless games pointed at an https origin (nginx with the run's certificate authority in
// front of a node): they register, become friends through a push message and play an online
// match to a win over wss; a game that is not told of the authority gets nowhere, and says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TlsEdge.h"
#include "tests/support/ServerProcess.h"
#include "tests/e2e/online/OnlinePlayers.h"

using nlohmann::json;
using namespace online_e2e;
using korvish::test::ServerProcess;

namespace {

struct TlsGame : ::testing::Test {
    korvish::test::TempDir dir{"korvish-tls-game"};
    std::filesystem::path folder = dir.path();
    std::unique_ptr<ServerProcess> node;
    tls_e2e::Nginx nginx;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(tls_e2e::MakeAuthority(folder, "ca", error)) << error;
        ASSERT_TRUE(tls_e2e::MakeServerCertificate(folder, "ca", "server", error)) << error;
        ASSERT_TRUE(tls_e2e::MakeAuthority(folder, "other", error)) << error;
        node = std::make_unique<ServerProcess>(ServerProcess::OnFolder{(folder / "node").string()});
        node->extraArgs = {"--trusted-proxy", "127.0.0.1/32"};
        ASSERT_TRUE(node->Start());
        ASSERT_TRUE(nginx.Start(folder, node->port, "server")) << nginx.error;
    }
    void TearDown() override {
        nginx.Stop();
        node.reset();
    }
    // A game at the https origin whose build settings trust `authority`.
    std::vector<std::string> GameArgs(const std::string& authority) {
        std::string config = (folder / ("game-" + authority + ".json")).string();
        std::ofstream(config) << json{{"caFile", (folder / (authority + ".pem")).string()}}.dump();
        return {"--server", nginx.Origin(), "--config", config};
    }
};

}  // namespace

TEST_F(TlsGame, RegistersReceivesAPushMessageAndPlaysAMatchOverHttpsAndWss) {
    Player a(GameArgs("ca")), b(GameArgs("ca"));
    ASSERT_TRUE(a.game.started() && b.game.started());
    // Registered over https, push tokens over wss.
    ASSERT_NO_FATAL_FAILURE(Ready(a, b));
    EXPECT_GT(UserOf(a), 0);
    EXPECT_GT(UserOf(b), 0);
    // The friend request reaches b as a push message over wss.
    ASSERT_NO_FATAL_FAILURE(BecomeFriends(a, b));

    // A random match in Rasht over the room service's wss, to White's five in a row.
    a.Search("4");
    b.Search("4");
    ASSERT_TRUE(Both(a, b, [](const json& x, const json& y) {
        return x.value("playerTurn", "") == "White" && y.value("playerTurn", "") == "White" &&
               x["scenes"] == json::array({"GameScene"}) && y["scenes"] == json::array({"GameScene"});
    }, 30)) << a.State().dump() << "\n" << b.State().dump();
    Player& white = a.State()["thisTurnColor"] == "White" ? a : b;
    Player& black = &white == &a ? b : a;
    const int blacks[][2] = {{3, 3}, {3, 4}, {3, 5}, {4, 3}};
    for (int i = 0; i < 5; ++i) {
        ASSERT_NO_FATAL_FAILURE(Turn(white, black, 0, i, "RotateCW_10"));
        if (i == 4) break;
        ASSERT_NO_FATAL_FAILURE(Turn(black, white, blacks[i][0], blacks[i][1], "RotateACW_11"));
    }
    json sw = white.Until([](const json& s) { return s.contains("result"); });
    json sb = black.Until([](const json& s) { return s.contains("result"); });
    EXPECT_EQ(sw["result"]["color"], "White");
    EXPECT_EQ(sb["result"]["color"], "White");
    EXPECT_EQ(sw["board"], sb["board"]);
    // The analytics the games keep reach the intake over https too (their queue has a web client
    // of its own).
    bool stored = false;
    for (double t = 0; t < 10 && !stored; t += 0.25) {
        stored = node->AdminOutput({"analytics"}).find("total 0") == std::string::npos;
        if (!stored) a.Advance(0.25);
    }
    EXPECT_TRUE(stored) << node->AdminOutput({"analytics"});
    for (Player* p : {&a, &b}) {
        EXPECT_EQ(p->game.log().find("certificate could not be verified"), std::string::npos) << p->game.log();
        EXPECT_NE(p->game.log().find("wss://127.0.0.1:" + std::to_string(nginx.httpsPort)), std::string::npos)
            << "the room service was reached over wss";
    }
}

TEST_F(TlsGame, AGameThatDoesNotKnowTheAuthorityIsRefusedAndSaysWhy) {
    Player p(GameArgs("other"));
    ASSERT_TRUE(p.game.started());
    // It starts as a first start would, without the back end.
    p.Until([](const json& st) { return st.value("isUserInitialized", false); }, 20);
    bool said = false;
    for (double t = 0; t < 20 && !said; t += 0.25) {
        said = p.game.log().find("the server's certificate could not be verified") != std::string::npos;
        if (!said) p.Advance(0.25);
    }
    EXPECT_TRUE(said) << p.game.log();
    EXPECT_EQ(p.State().value("isPushReady", false), false);
    // No player was made: no welcome coins exist.
    EXPECT_NE(node->AdminOutput({"audit"}).find("coins 0\n"), std::string::npos) << node->AdminOutput({"audit"});
}
