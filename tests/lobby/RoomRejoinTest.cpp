// The room client's side of a lost match connection, over a scripted transport and a clock the
// test moves: when it tries again, what it asks, how it hands the missed events on, and when it
// gives up.
#include <gtest/gtest.h>

#include <memory>

#include "backend/rooms/RoomClient.h"
#include "tests/lobby/ScriptedRoomTransport.h"

namespace {

using backend::rooms::RoomCallbacks;
using backend::rooms::RoomClient;
using backend::rooms::RoomState;
using nlohmann::json;

struct Heard : RoomCallbacks {
  std::vector<std::string> calls;
  std::vector<int> events;  // the first content entry of each event
  void OnConnectedToMaster() override { calls.push_back("master"); }
  void OnDisconnected(const std::string& cause) override { calls.push_back("disconnected: " + cause); }
  void OnConnectionAway(int seconds) override { calls.push_back("away " + std::to_string(seconds)); }
  void OnRejoined() override { calls.push_back("rejoined"); }
  void OnPlayerAway(int actor, int64_t graceMs) override {
    calls.push_back("playerAway " + std::to_string(actor) + " " + std::to_string(graceMs));
  }
  void OnPlayerBack(int actor) override { calls.push_back("playerBack " + std::to_string(actor)); }
  void OnServerTurnClock(int64_t runMs) override { calls.push_back("turnClock " + std::to_string(runMs)); }
  void OnEvent(uint8_t, const backend::rooms::EventContent& content, int) override { events.push_back(content[0]); }
};

json Room() {
  return {{"name", "M"}, {"props", json::object()}, {"maxPlayers", 2}, {"master", 1},
          {"players", {{{"actor", 1}, {"userId", 66}}, {{"actor", 2}, {"userId", 67}}}}};
}

class RoomRejoin : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = std::make_unique<menu_test::ScriptedRoomTransport>();
    transport = t.get();
    client = std::make_unique<RoomClient>(std::move(t));
    client->SetClock([this] { return now; });
    client->AddCallbackTarget(&heard);
    backend::rooms::RoomEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = 4000;
    client->SetEndpoint(endpoint);
    ASSERT_TRUE(client->ConnectUsingSettings());
    transport->Deliver({{"op", "connected"}});
    client->Poll();
    ASSERT_TRUE(client->JoinRoom("M"));
    transport->Deliver({{"op", "joined"}, {"id", 1}, {"actor", 1}, {"room", Room()}, {"rejoinToken", "t0k"},
                        {"rejoinGraceMs", 10000}});
    client->Poll();
    ASSERT_EQ(client->State(), RoomState::InRoom);
    heard.calls.clear();
  }
  // Moves the clock to `at` and polls.
  void At(int64_t at) {
    now = at;
    client->Poll();
  }
  // Times of the attempts to connect, watched at every 10 ms up to `until`; each attempt fails.
  std::vector<int64_t> FailingAttempts(int64_t until) {
    std::vector<int64_t> at;
    for (int64_t t = now; t <= until; t += 10) {
      int before = transport->opens;
      At(t);
      if (transport->opens != before) {
        at.push_back(t);
        transport->Drop();
        client->Poll();
      }
    }
    return at;
  }

  menu_test::ScriptedRoomTransport* transport = nullptr;
  std::unique_ptr<RoomClient> client;
  Heard heard;
  int64_t now = 1000;
};

TEST_F(RoomRejoin, ALostConnectionRetriesWithBackOffUntilTheGraceEndsThenReportsIt) {
  transport->Drop();
  client->Poll();  // lost at 1000: the grace runs to 11000
  EXPECT_EQ(client->State(), RoomState::Away);
  ASSERT_NE(client->CurrentRoom(), nullptr);  // the room is kept meanwhile
  EXPECT_EQ(client->RejoinSecondsLeft(), 10);
  EXPECT_EQ(heard.calls, std::vector<std::string>{"away 10"});
  // 0.5 s, then waits of 1, 2, 2, ... s after each failure.
  EXPECT_EQ(FailingAttempts(10990), (std::vector<int64_t>{1500, 2500, 4500, 6500, 8500, 10500}));
  EXPECT_EQ(client->State(), RoomState::Away);
  At(11000);
  EXPECT_EQ(client->State(), RoomState::NotConnected);
  EXPECT_EQ(heard.calls.back(), "disconnected: the connection was lost and the seat's grace is over");
  EXPECT_TRUE(transport->Sent("rejoin").empty());
}

TEST_F(RoomRejoin, BackOnTheServerItAsksForTheSeatAndHandsTheMissedEventsOnOnceBeforeItsOwn) {
  transport->Drop();
  client->Poll();
  // The player's own move while away waits for the seat.
  EXPECT_TRUE(client->RaiseEvent(5, json::array({9}), backend::rooms::Receivers::Others));
  At(1500);
  ASSERT_EQ(transport->opens, 2);
  transport->Deliver({{"op", "connected"}});
  client->Poll();
  EXPECT_EQ(client->State(), RoomState::Rejoining);
  json rejoin = transport->Last("rejoin");
  EXPECT_EQ(rejoin["name"], "M");
  EXPECT_EQ(rejoin["token"], "t0k");
  EXPECT_TRUE(transport->Sent("raise").empty());
  transport->Deliver({{"op", "rejoined"}, {"id", rejoin["id"]}, {"actor", 1}, {"room", Room()},
                      {"missed",
                       {{{"op", "event"}, {"code", 5}, {"content", {1}}, {"actor", 2}},
                        {{"op", "event"}, {"code", 6}, {"content", {2}}, {"actor", 2}}}}});
  client->Poll();
  EXPECT_EQ(client->State(), RoomState::InRoom);
  EXPECT_EQ(heard.events, (std::vector<int>{1, 2}));
  ASSERT_EQ(transport->Sent("raise").size(), 1u);
  EXPECT_EQ(transport->Last("raise")["content"], json::array({9}));
  // Rejoined, not started over: the lobby hears nothing of a master server.
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"away 10", "rejoined"}));
}

TEST_F(RoomRejoin, ARefusedRejoinIsTheDisconnectionWithTheServersReason) {
  transport->Drop();
  client->Poll();
  At(1500);
  transport->Deliver({{"op", "connected"}});
  transport->Deliver({{"op", "rejoinFailed"}, {"reason", "the match is finished"}});
  client->Poll();
  EXPECT_EQ(client->State(), RoomState::NotConnected);
  EXPECT_EQ(heard.calls.back(), "disconnected: the seat could not be taken back: the match is finished");
}

TEST_F(RoomRejoin, TheOpponentAwayAndBackIsToldWithItsGrace) {
  transport->Deliver({{"op", "playerAway"}, {"actor", 2}, {"graceMs", 20000}});
  client->Poll();
  EXPECT_EQ(client->AwayActor(), 2);
  EXPECT_EQ(client->AwaySecondsLeft(), 20);
  At(15500);
  EXPECT_EQ(client->AwaySecondsLeft(), 6);  // 5.5 s left, shown as whole seconds up
  transport->Deliver({{"op", "playerBack"}, {"actor", 2}});
  client->Poll();
  EXPECT_EQ(client->AwayActor(), 0);
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"playerAway 2 20000", "playerBack 2"}));
}

// A client-side close or a room without a token keeps today's behaviour: no reconnection.
TEST_F(RoomRejoin, AClosedOrLeftRoomDoesNotReconnect) {
  client->Disconnect();
  EXPECT_EQ(client->State(), RoomState::NotConnected);
  At(5000);
  EXPECT_EQ(transport->opens, 1);
}

// A network that swallows packets leaves the socket open and silent. A quiet server is pinged
// after a second; one that answers is kept however long the players think, one whose ping goes
// unanswered for 2.5 s counts as lost, and the seat is taken back as after any drop. An attempt
// the network swallows too (no upgrade, or no answer to the rejoin) is given up after 4 s.
TEST_F(RoomRejoin, ASilentServerIsFoundByAnUnansweredPingAndEachSwallowedAttemptIsGivenUp) {
  size_t answered = 0;
  for (int64_t t = 1000; t <= 61000; t += 100) {
    At(t);
    auto pings = transport->Sent("ping");
    for (; answered < pings.size(); ++answered) transport->Deliver({{"op", "pong"}, {"id", pings[answered]["id"]}});
    client->Poll();
    ASSERT_EQ(client->State(), RoomState::InRoom) << "at " << t;
  }
  EXPECT_GE(answered, 50u);  // about one a second of quiet

  At(62000);  // quiet since 61000: a ping that nobody answers
  ASSERT_EQ(transport->Sent("ping").size(), answered + 1);
  At(64499);
  EXPECT_EQ(client->State(), RoomState::InRoom);
  At(64500);
  EXPECT_EQ(client->State(), RoomState::Away);
  EXPECT_FALSE(transport->open);  // the silent socket is let go
  EXPECT_EQ(heard.calls, std::vector<std::string>{"away 10"});  // the grace runs to 74500

  std::vector<int64_t> opened;
  for (int64_t t = 64500; t < 74500; t += 10) {
    int before = transport->opens;
    At(t);
    if (transport->opens == before) continue;
    opened.push_back(t);
    // The second attempt gets through the upgrade, but the rejoin is never answered.
    if (opened.size() == 2) {
      transport->Deliver({{"op", "connected"}});
      client->Poll();
      EXPECT_EQ(client->State(), RoomState::Rejoining);
    }
  }
  // 0.5 s after the loss; given up at 69000, the next 1 s later; given up at 74000.
  EXPECT_EQ(opened, (std::vector<int64_t>{65000, 70000}));
  EXPECT_EQ(transport->Sent("rejoin").size(), 1u);
  At(74500);
  EXPECT_EQ(client->State(), RoomState::NotConnected);
}

// Raises the server may not have had (sent on the connection that died) are kept until a ping
// answered after them shows they arrived; the rejoin says how many the server had, and the rest
// go again, in order, before what was raised while away. The turn's clock by the server follows
// the missed events.
TEST_F(RoomRejoin, RaisesADeadConnectionSwallowedGoAgainFromTheServersCount) {
  auto raise = [&](int n) {
    EXPECT_TRUE(client->RaiseEvent(100, json::array({n}), backend::rooms::Receivers::Others)) << n;
  };
  raise(1);
  At(2000);
  json ping = transport->Last("ping");
  ASSERT_TRUE(ping.contains("id"));
  raise(2);
  raise(3);
  transport->Deliver({{"op", "pong"}, {"id", ping["id"]}});  // 1 arrived; 2 and 3 are not known to
  transport->Drop();
  client->Poll();
  ASSERT_EQ(client->State(), RoomState::Away);
  raise(4);
  At(2500);
  transport->Deliver({{"op", "connected"}});
  client->Poll();
  json rejoin = transport->Last("rejoin");
  transport->sent.clear();
  transport->Deliver({{"op", "rejoined"}, {"id", rejoin["id"]}, {"actor", 1}, {"room", Room()},
                      {"missed", {{{"op", "event"}, {"code", 100}, {"content", {7}}, {"actor", 2}}}},
                      {"raisesHeard", 2}, {"turnRunMs", 4200}});
  client->Poll();
  ASSERT_EQ(client->State(), RoomState::InRoom);
  std::vector<int> resent;
  for (const json& r : transport->Sent("raise")) resent.push_back(r["content"][0]);
  EXPECT_EQ(resent, (std::vector<int>{3, 4}));  // the server had 1 and 2
  EXPECT_EQ(heard.events, std::vector<int>{7});
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"away 10", "rejoined", "turnClock 4200"}));

  // The count goes on from there: lost again at once, the server had all four.
  transport->Drop();
  client->Poll();
  At(3500);
  transport->Deliver({{"op", "connected"}});
  client->Poll();
  rejoin = transport->Last("rejoin");
  transport->sent.clear();
  transport->Deliver({{"op", "rejoined"}, {"id", rejoin["id"]}, {"actor", 1}, {"room", Room()},
                      {"missed", json::array()}, {"raisesHeard", 4}});
  client->Poll();
  EXPECT_TRUE(transport->Sent("raise").empty());
}

}  // namespace
