// The seat of a match in play kept in the data folder and taken back by a game started again:
// the file (what it holds, who may read it, what cannot be read), the keeper that writes and
// removes it as the room client's seat comes and goes, and the client's rejoin from it, over a
// scripted transport and clocks the test moves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "backend/rooms/HeldSeat.h"
#include "backend/rooms/RoomClient.h"
#include "backend/rooms/SeatKeeper.h"
#include "platform/storage/AtomicFile.h"
#include "tests/lobby/ScriptedRoomTransport.h"

namespace {

namespace fs = std::filesystem;
using backend::rooms::HeldSeat;
using backend::rooms::HeldSeatFile;
using backend::rooms::RoomCallbacks;
using backend::rooms::RoomClient;
using backend::rooms::RoomState;
using nlohmann::json;

HeldSeat Seat() {
  HeldSeat s;
  s.room = "M";
  s.actor = 2;
  s.token = "00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff";
  s.userId = 67;
  s.graceEndsAtMs = 1'800'000'000'000;
  s.host = "127.0.0.1";
  s.port = 4000;
  s.tls = false;
  return s;
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("held-seat-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string File() const { return (dir / HeldSeatFile::kFileName).string(); }
  fs::path dir;
};

using HeldSeatFileTest = TempFolder;

TEST_F(HeldSeatFileTest, TheSeatReadsBackAndOnlyItsOwnerMayReadTheFile) {
  HeldSeatFile file(File());
  EXPECT_FALSE(file.Load().has_value());
  EXPECT_TRUE(file.Clear()) << "nothing to remove is no failure";
  ASSERT_TRUE(file.Save(Seat()));
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the token takes the seat";
  auto back = file.Load();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->room, "M");
  EXPECT_EQ(back->actor, 2);
  EXPECT_EQ(back->token, Seat().token);
  EXPECT_EQ(back->userId, 67);
  EXPECT_EQ(back->graceEndsAtMs, 1'800'000'000'000);
  EXPECT_EQ(back->host, "127.0.0.1");
  EXPECT_EQ(back->port, 4000);
  EXPECT_FALSE(back->tls);
  EXPECT_TRUE(file.Clear());
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(HeldSeatFileTest, ASeatThatCannotBeReadIsRefusedAndRemoved) {
  json good = json::parse(backend::rooms::EncodeHeldSeat(Seat()));
  auto without = [&](const char* key) {
    json j = good;
    j.erase(key);
    return j.dump();
  };
  auto with = [&](const char* key, json value) {
    json j = good;
    j[key] = std::move(value);
    return j.dump();
  };
  const std::string cases[] = {
      "", "[]", "{", without("token"), without("room"), without("tls"), without("graceEndsAtMs"),
      with("token", ""), with("token", std::string(200, 'a')), with("room", "a\nb"), with("port", 0),
      with("port", 70000), with("actor", 0), with("actor", "2"), with("tls", 1), with("graceEndsAtMs", -5),
  };
  for (const std::string& text : cases) {
    std::string error;
    EXPECT_FALSE(backend::rooms::DecodeHeldSeat(text, error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(error.find("00ff00ff"), std::string::npos) << "the reason never carries the token";
    ASSERT_TRUE(platform::AtomicFile::Write(File(), text, 0600));
    EXPECT_FALSE(HeldSeatFile(File()).Load().has_value()) << text;
    EXPECT_FALSE(fs::exists(File())) << "a seat that cannot be read can never be taken back: " << text;
  }
}

TEST(SeatToResume, OnlyThisPlayersSeatWithinItsGrace) {
  std::string why;
  EXPECT_FALSE(backend::rooms::SeatToResume(std::nullopt, 67, 0, why).has_value());
  EXPECT_EQ(why, "");
  const int64_t end = Seat().graceEndsAtMs;
  EXPECT_TRUE(backend::rooms::SeatToResume(Seat(), 67, end - 1, why).has_value());
  EXPECT_FALSE(backend::rooms::SeatToResume(Seat(), 67, end, why).has_value());
  EXPECT_EQ(why, "the grace is over");
  EXPECT_FALSE(backend::rooms::SeatToResume(Seat(), 68, end - 1, why).has_value());
  EXPECT_EQ(why, "the kept seat is another player's");
}

struct Heard : RoomCallbacks {
  std::vector<std::string> calls;
  std::vector<int> events;
  void OnDisconnected(const std::string& cause) override { calls.push_back("disconnected: " + cause); }
  void OnConnectionAway(int seconds) override { calls.push_back("away " + std::to_string(seconds)); }
  void OnRejoined() override { calls.push_back("rejoined"); }
  void OnEvent(uint8_t, const backend::rooms::EventContent& content, int) override { events.push_back(content[0]); }
};

json Room() {
  return {{"name", "M"}, {"props", json::object()}, {"maxPlayers", 2}, {"master", 1},
          {"players", {{{"actor", 1}, {"userId", 66}}, {{"actor", 2}, {"userId", 67}}}}};
}

json SoFar() {
  return json::parse(R"({"matchId":7,"city":"4","white":1,"turn":2,"mustPass":false,"timerSent":false,
      "players":[{"actor":1,"userId":66,"alias":"Dara","avatarId":12},{"actor":2,"userId":67,"alias":"Nima","avatarId":30}],
      "moves":[[0,0,"00",90]]})");
}

class SeatTaking : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    auto t = std::make_unique<menu_test::ScriptedRoomTransport>();
    transport = t.get();
    client = std::make_unique<RoomClient>(std::move(t));
    client->SetClock([this] { return now; });
    client->AddCallbackTarget(&heard);
    backend::rooms::RoomEndpoint endpoint;
    endpoint.host = "10.0.0.9";  // a run's configured address: the kept seat's wins
    endpoint.port = 1;
    endpoint.deviceId = "device";
    client->SetEndpoint(endpoint);
  }
  void At(int64_t at) {
    now = at;
    client->Poll();
  }
  // Connects and sits in match room "M" as actor 2, with a token and a 10 s grace.
  void Seated() {
    ASSERT_TRUE(client->ConnectUsingSettings());
    transport->Deliver({{"op", "connected"}});
    client->Poll();
    ASSERT_TRUE(client->JoinRoom("M"));
    transport->Deliver({{"op", "joined"}, {"id", 1}, {"actor", 2}, {"room", Room()}, {"rejoinToken", Seat().token},
                        {"rejoinGraceMs", 10000}});
    client->Poll();
    ASSERT_EQ(client->State(), RoomState::InRoom);
  }

  menu_test::ScriptedRoomTransport* transport = nullptr;
  std::unique_ptr<RoomClient> client;
  Heard heard;
  int64_t now = 1000;
};

// A game started again takes its kept seat back at once, on the server it was held on, and gets
// the match so far to rebuild from; the missed events are in it, so they are not handed on.
TEST_F(SeatTaking, AKeptSeatIsTakenBackAtOnceAndTheMatchSoFarHandedOverOnce) {
  ASSERT_TRUE(client->ResumeSeat(Seat(), 8000));
  EXPECT_FALSE(client->ResumeSeat(Seat(), 8000)) << "only from no connection";
  EXPECT_EQ(client->State(), RoomState::Away);
  EXPECT_EQ(heard.calls, std::vector<std::string>{"away 8"});
  At(1000);
  ASSERT_EQ(transport->opens, 1) << "the first attempt goes at once";
  EXPECT_EQ(transport->endpoint.host, "127.0.0.1");
  EXPECT_EQ(transport->endpoint.port, 4000);
  EXPECT_EQ(transport->endpoint.deviceId, "device");
  transport->Deliver({{"op", "connected"}});
  client->Poll();
  json rejoin = transport->Last("rejoin");
  EXPECT_EQ(rejoin["name"], "M");
  EXPECT_EQ(rejoin["token"], Seat().token);
  EXPECT_FALSE(rejoin.contains("eventsHeard")) << "this run had none of the seat's events";
  transport->Deliver({{"op", "rejoined"}, {"id", rejoin["id"]}, {"actor", 2}, {"room", Room()},
                      {"missed", {{{"op", "event"}, {"code", 5}, {"content", {0, 0, "00", 90}}, {"actor", 1}}}},
                      {"raisesHeard", 4}, {"turnRunMs", 2500}, {"match", SoFar()}});
  client->Poll();
  EXPECT_EQ(client->State(), RoomState::InRoom);
  EXPECT_EQ(heard.calls.back(), "rejoined");
  EXPECT_TRUE(heard.events.empty()) << "the move is in the match so far";
  EXPECT_EQ(client->ResumedTurnRunMs(), 2500);
  auto match = client->TakeResumedMatch();
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->matchId, 7);
  EXPECT_EQ(match->turn, 2);
  ASSERT_EQ(match->moves.size(), 1u);
  EXPECT_EQ(match->players.at(0).alias, "Dara");
  EXPECT_FALSE(client->TakeResumedMatch().has_value()) << "handed over once";

  // Later events are ordinary; a later loss rejoins without a count it cannot know.
  transport->Deliver({{"op", "event"}, {"code", 100}, {"content", {7}}, {"actor", 1}});
  client->Poll();
  EXPECT_EQ(heard.events, std::vector<int>{7});
  transport->Drop();
  client->Poll();
  At(1600);
  transport->Deliver({{"op", "connected"}});
  client->Poll();
  EXPECT_FALSE(transport->Last("rejoin").contains("eventsHeard"));
}

TEST_F(SeatTaking, ARefusedOrUselessRejoinEndsTheConnectionWithTheReason) {
  ASSERT_TRUE(client->ResumeSeat(Seat(), 8000));
  At(1000);
  transport->Deliver({{"op", "connected"}});
  client->Poll();
  transport->Deliver({{"op", "rejoinFailed"}, {"id", transport->Last("rejoin")["id"]}, {"reason", "the grace is over"}});
  client->Poll();
  EXPECT_EQ(client->State(), RoomState::NotConnected);
  EXPECT_EQ(heard.calls.back(), "disconnected: the seat could not be taken back: the grace is over");

  // An answer that does not say how the match stands leaves nothing to rebuild.
  ASSERT_TRUE(client->ResumeSeat(Seat(), 8000));
  At(2000);
  transport->Deliver({{"op", "connected"}});
  client->Poll();
  transport->Deliver({{"op", "rejoined"}, {"id", transport->Last("rejoin")["id"]}, {"actor", 2}, {"room", Room()},
                      {"missed", json::array()}});
  client->Poll();
  EXPECT_EQ(client->State(), RoomState::NotConnected);
  EXPECT_EQ(heard.calls.back(), "disconnected: the server did not say how the match stands");
  EXPECT_FALSE(client->TakeResumedMatch().has_value());

  // No answer before the time left runs out: given up like any held seat.
  ASSERT_TRUE(client->ResumeSeat(Seat(), 3000));
  At(3000);
  At(6000);
  EXPECT_EQ(client->State(), RoomState::NotConnected);
  EXPECT_EQ(heard.calls.back(), "disconnected: the connection was lost and the seat's grace is over");
}

// The keeper writes the seat once the room gives one and again every few seconds while
// connected, leaves it as it was while the connection is away, and removes it when the match is
// over or the seat goes.
TEST_F(SeatTaking, TheKeeperWritesTheSeatWhileItIsHeldAndRemovesItAfter) {
  int64_t wall = 1'700'000'000'000;
  backend::rooms::SeatKeeper keeper(*client, HeldSeatFile(File()), [&] { return wall; });
  HeldSeatFile file(File());
  keeper.Tick();
  EXPECT_FALSE(fs::exists(File())) << "no seat before a match room";
  Seated();
  keeper.Tick();
  auto kept = file.Load();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->room, "M");
  EXPECT_EQ(kept->actor, 2);
  EXPECT_EQ(kept->userId, 67);
  EXPECT_EQ(kept->token, Seat().token);
  EXPECT_EQ(kept->host, "10.0.0.9");
  const int64_t margin = backend::rooms::SeatKeeper::kRefreshMs;
  EXPECT_EQ(kept->graceEndsAtMs, wall + 10000 + margin);

  wall += margin - 1;
  keeper.Tick();
  EXPECT_EQ(file.Load()->graceEndsAtMs, wall - (margin - 1) + 10000 + margin) << "not rewritten yet";
  wall += 1;
  keeper.Tick();
  EXPECT_EQ(file.Load()->graceEndsAtMs, wall + 10000 + margin);

  // Away: the server's grace runs from the loss, so the end already written stands.
  const int64_t before = file.Load()->graceEndsAtMs;
  transport->Drop();
  client->Poll();
  ASSERT_EQ(client->State(), RoomState::Away);
  wall += 3 * margin;
  keeper.Tick();
  EXPECT_EQ(file.Load()->graceEndsAtMs, before);

  // Back, then the match is decided: nothing left to take back, even while still in the room.
  At(1500);
  transport->Deliver({{"op", "connected"}});
  client->Poll();
  transport->Deliver({{"op", "rejoined"}, {"id", transport->Last("rejoin")["id"]}, {"actor", 2}, {"room", Room()},
                      {"missed", json::array()}});
  client->Poll();
  ASSERT_EQ(client->State(), RoomState::InRoom);
  keeper.Tick();
  ASSERT_TRUE(fs::exists(File()));
  keeper.MatchOver();
  EXPECT_FALSE(fs::exists(File()));
  wall += 2 * margin;
  keeper.Tick();
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(SeatTaking, TheKeptSeatGoesWhenTheSeatIsGivenUp) {
  int64_t wall = 1'700'000'000'000;
  backend::rooms::SeatKeeper keeper(*client, HeldSeatFile(File()), [&] { return wall; });
  Seated();
  keeper.Tick();
  ASSERT_TRUE(fs::exists(File()));
  ASSERT_TRUE(client->LeaveRoom());
  keeper.Tick();
  EXPECT_FALSE(fs::exists(File())) << "leaving gives the seat up";
  // A new match room gives a new seat to keep.
  transport->Deliver({{"op", "left"}});
  transport->Deliver({{"op", "connected"}});
  client->Poll();
  ASSERT_TRUE(client->JoinRoom("M"));
  transport->Deliver({{"op", "joined"}, {"id", 9}, {"actor", 2}, {"room", Room()}, {"rejoinToken", "another"},
                      {"rejoinGraceMs", 10000}});
  client->Poll();
  keeper.Tick();
  ASSERT_TRUE(fs::exists(File()));
  EXPECT_EQ(HeldSeatFile(File()).Load()->token, "another");
  // The connection ends for good (not a held seat's loss): removed.
  client->Disconnect();
  keeper.Tick();
  EXPECT_FALSE(fs::exists(File()));
}

}  // namespace
