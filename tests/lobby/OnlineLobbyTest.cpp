// The main menu's online side on the real engine against a scripted room service: the
// connection sequence, the city window, random matches as creator and joiner, the details
// exchange, the disguised opponent at 15 seconds, cancel, and malformed events.
#include <atomic>
#include <regex>

#include "LoopbackHttp.h"
#include "MenuFixture.h"
#include "ScriptedChannels.h"
#include "backend/rooms/RoomConnection.h"
#include "lobby/FriendsManager.h"
#include "lobby/online/BotData.h"
#include "lobby/online/MatchEvents.h"
#include "lobby/online/SearchingCanvas.h"
#include "lobby/online/SelectCityCanvas.h"

namespace menu_test {
namespace {

using nlohmann::json;
using testing_support::CannedReply;
using testing_support::LoopbackHttp;
using testing_support::SeenRequest;

struct OnlineLobbyTest : MenuFixture {
  std::unique_ptr<LoopbackHttp> web;
  ScriptedRoomTransport* rooms = nullptr;
  bool citiesAnswer = true;
  std::atomic<bool> startsMatches{true};  // the back end's startmatch answers with a match
  std::atomic<int> startmatchSeen{0};
  std::atomic<int> startmatchUnanswered{0};  // so many startmatch requests get no answer at all

  void SetUp() override {
    MenuFixture::SetUp();
    web = std::make_unique<LoopbackHttp>([this](const SeenRequest& r) -> CannedReply {
      if (r.Path().ends_with("configs"))
        return {200, R"({"code":200,"data":[{"ConfigKey":"AppVersion","ConfigVal":"0"},)"
                     R"({"ConfigKey":"ServerIP","ConfigVal":"127.0.0.1:9"}]})"};
      if (r.Path().ends_with("cities")) return citiesAnswer ? CannedReply{200, kCitiesReply} : CannedReply{500, "{}"};
      if (r.Path().ends_with("startmatch")) {
        ++startmatchSeen;
        if (startmatchUnanswered > 0) {
          --startmatchUnanswered;
          return {200, "", false, true};
        }
        if (!startsMatches) return {503, "{}"};
        return {200, R"({"code":200,"data":{"MatchId":41,"CityId":"4","UserId1":12,"UserId2":65,"Winner":0}})"};
      }
      return {200, R"({"code":404,"data":null})"};
    });
    roomTransports = [this] {
      auto t = std::make_unique<ScriptedRoomTransport>();
      rooms = t.get();
      return std::unique_ptr<backend::rooms::RoomTransport>(std::move(t));
    };
    // A push channel that never opens: these tests drive isPushReady themselves.
    pushTransports = [] {
      return std::unique_ptr<backend::rooms::RoomTransport>(new ScriptedRoomTransport());
    };
  }
  void TearDown() override {
    MenuFixture::TearDown();
    web.reset();
  }

  // The menu with the room service's client and the in-match messages among the managers.
  void Start(int coins = 340) {
    StartOnlineMenu(web->BaseAddress(), coins);
  }
  void ConnectToMaster() {
    bool opened = Until([&] { return rooms && rooms->opens == 1; });
    ASSERT_TRUE(opened);
    EXPECT_EQ(rooms->endpoint.host, "127.0.0.1");
    EXPECT_EQ(rooms->endpoint.port, 9);
    rooms->Deliver({{"op", "connected"}});
    ASSERT_TRUE(Until([&] { return Find("ShowSelectCity") && Find("ShowSelectCity")->activeInHierarchy(); }));
  }
  json JoinedFrame(int actor, int players, int master = 1, const std::string& name = "Room77") {
    json ps = json::array();
    for (int a = 1; a <= players; ++a) ps.push_back({{"actor", a}, {"userId", a == actor ? 12 : 40 + a}});
    return {{"op", "joined"},
            {"actor", actor},
            {"room", {{"name", name}, {"props", {{"map", "4"}}}, {"maxPlayers", 2}, {"master", master}, {"players", ps}}}};
  }
  // After the substitution: the search's room is left, and the game makes a closed, unlisted room
  // of the city for the computer opponent; the service answers it. The room's name.
  std::string HouseRoomMade() {
    const size_t searchRooms = rooms->Sent("create").size();
    EXPECT_TRUE(Until([&] { return rooms->Sent("leave").size() == 1; }));
    rooms->Deliver({{"op", "left"}});
    rooms->Deliver({{"op", "connected"}});
    EXPECT_TRUE(Until([&] { return rooms->Sent("create").size() == searchRooms + 1; }));
    json create = rooms->Last("create");
    EXPECT_EQ(create.value("open", true), false) << create.dump();
    EXPECT_EQ(create.value("visible", true), false) << create.dump();
    EXPECT_EQ(create["props"], json({{"map", "4"}})) << create.dump();
    std::string name = create.value("name", "");
    rooms->Deliver({{"op", "created"}});
    rooms->Deliver(JoinedFrame(1, 1, 1, name));
    return name;
  }
  void StartSearch() {
    ASSERT_TRUE(Press("ShowSelectCity"));
    Frames(2);
    ASSERT_TRUE(Press("JoinRoom"));
    Seconds(0.3);
  }
  lobby::SearchingCanvas* Searching() { return lobby::SearchingCanvas::instance; }
};

// Runs the sequence from the connected frame to the city window: the client joins the lobby once,
// the window shows fees and prizes, and city 4 is preselected with the start button on.
TEST_F(OnlineLobbyTest, ConnectionSequenceLightsTheOnlineButtonAndFillsTheCityWindow) {
  Start();
  ConnectToMaster();
  EXPECT_EQ(rooms->Sent("joinLobby").size(), 1u);
  auto* c = lobby::SelectCityCanvas::instance;
  ASSERT_TRUE(c);
  EXPECT_EQ(c->rsEntry->text, "50");
  EXPECT_EQ(c->rsPrize->text, "90");
  EXPECT_EQ(c->esEntry->text, "500");
  ASSERT_TRUE(Press("ShowSelectCity"));
  Frames(2);
  EXPECT_EQ(Window(), lobby::SelectCity);
  EXPECT_EQ(lobby::CityManager::instance->currentMap, "4");
  EXPECT_TRUE(c->rsSelected->activeSelf());
  EXPECT_TRUE(c->startButton->interactable);
  // The markers of the designs that city wins unlock.
  EXPECT_EQ(c->unlockableBalls.size(), 6u);
  Seconds(0.5);
  // The offline window has buttons of the same name; this one is the city window's.
  auto* b = Find("SelectCityCanvas")->FindDeep("SelectCity_2")->GetComponent<platform::Button>();
  ASSERT_TRUE(b && b->Click());
  EXPECT_TRUE(c->hzPanel->activeSelf());
  EXPECT_FALSE(c->rsPanel->activeSelf());
  EXPECT_EQ(lobby::StartLobbyController::instance->GetMapProperty(), "2");
}

TEST_F(OnlineLobbyTest, TheFriendsButtonComesOnWithTheOnlineButtonOnlyWhenPushIsReady) {
  for (bool ready : {false, true}) {
    SCOPED_TRACE(ready);
    Start();
    // Set after Start, which creates the manager, and before the connection completes, because the
    // friends button is decided together with the online button.
    lobby::FriendsManager::instance->isPushReady = ready;
    ConnectToMaster();
    platform::GameObject* friends = Find("ShowFriends");
    ASSERT_TRUE(friends);
    EXPECT_EQ(friends->activeInHierarchy(), ready);
    // Gives the next pass a fresh engine and folder. The SetUp after the last pass leaves the
    // fixture ready for the TearDown that gtest itself runs.
    TearDown();
    SetUp();
  }
}

TEST_F(OnlineLobbyTest, WithoutACityListTheStartButtonStaysOff) {
  citiesAnswer = false;
  Start();
  // ConnectToMaster cannot be used here, since it waits for the online button, which stays hidden
  // without a city list.
  ASSERT_TRUE(Until([&] { return rooms && rooms->opens == 1; }));
  rooms->Deliver({{"op", "connected"}});
  Seconds(1);
  EXPECT_FALSE(Find("ShowSelectCity")->activeInHierarchy());
  // Called directly because the hidden button would refuse a press.
  lobby::StartLobbyController::instance->ShowSelectCity();
  Frames(2);
  EXPECT_FALSE(lobby::SelectCityCanvas::instance->startButton->interactable);
}

// City 4 costs 50, so the pair 50 and 49 tests the limit itself: exactly the fee is enough, and
// one coin less opens the low coin window without sending any request to the room service.
TEST_F(OnlineLobbyTest, EntryFeeCheck) {
  struct Case {
    int coins;
    bool searches;
  };
  for (Case tc : {Case{50, true}, Case{49, false}}) {
    SCOPED_TRACE(tc.coins);
    Start(tc.coins);
    ConnectToMaster();
    StartSearch();
    EXPECT_EQ(rooms->Sent("joinRandom").size(), tc.searches ? 1u : 0u);
    if (tc.searches) {
      EXPECT_EQ(rooms->Last("joinRandom")["props"], json({{"map", "4"}}));
      EXPECT_EQ(rooms->Last("joinRandom")["maxPlayers"], 2);
      EXPECT_EQ(Window(), lobby::Searching);
      EXPECT_TRUE(Searching()->isSearchingOpen());
    } else {
      EXPECT_EQ(Window(), lobby::LowCoin);
    }
    TearDown();
    SetUp();
  }
}

// Walks the creator's path: no room is found, so one is created and joined alone; an opponent
// enters and sends its details, the client answers with its own, and the loading scene opens.
TEST_F(OnlineLobbyTest, CreatorIsWhiteAnswersTheDetailsOnceAndStartsTheLoadingScene) {
  Start();
  ConnectToMaster();
  StartSearch();
  rooms->Deliver({{"op", "joinRandomFailed"}, {"reason", "no room"}});
  Frames(2);
  json create = rooms->Last("create");
  // The number in the room name varies, so only its form is checked: Room followed by one to four
  // digits.
  EXPECT_TRUE(std::regex_match(create.value("name", ""), std::regex("Room[0-9]{1,4}")));
  EXPECT_EQ(create["props"], json({{"map", "4"}}));
  EXPECT_EQ(create["lobbyProps"], json::array({"map"}));
  EXPECT_EQ(create["playerTtlMs"], 5);
  rooms->Deliver({{"op", "created"}});
  rooms->Deliver(JoinedFrame(1, 1));
  Frames(2);
  EXPECT_EQ(user->thisTurnColor, backend::White);
  // Nothing is sent while the creator is alone in the room.
  EXPECT_TRUE(rooms->Sent("raise").empty());

  rooms->Deliver({{"op", "playerJoined"}, {"actor", 2}, {"userId", 42}});
  // The content is avatar, nickname and user id, in that order, as the three checks below show. It
  // is delivered twice to prove that a repeated event gets no second answer.
  json details = {{"op", "event"}, {"code", 1}, {"content", {9, "Darya", 42}}, {"actor", 2}};
  rooms->Deliver(details);
  rooms->Deliver(details);
  Frames(2);
  ASSERT_EQ(rooms->Sent("raise").size(), 1u);
  EXPECT_EQ(rooms->Last("raise")["content"], json::array({7, "Mina", 12}));
  EXPECT_EQ(rooms->Last("raise")["to"], "others");
  EXPECT_EQ(user->otherPlayerNickname, "Darya");
  EXPECT_EQ(user->otherPlayerAvatarID, 9);
  EXPECT_EQ(user->otherPlayerUserID, 42);
  // Once the opponent is known, neither the back key nor the cancel button may end the search.
  EXPECT_EQ(Window(), lobby::BackNotAllowed);
  EXPECT_FALSE(Find("CancelGame")->activeSelf());
  // The carousel stops within about 3.2 s, the shake and 2 s later the loading scene opens.
  Seconds(8);
  EXPECT_EQ(LastMatch().count, 1);
  EXPECT_EQ(LastMatch().mode, backend::Online);
  EXPECT_EQ(rooms->Last("raise")["code"], 2);
  EXPECT_EQ(user->currentMode, backend::Online);
}

// Unlike the creator, who waits for the other side's details, the second player in a room sends
// its own as soon as it has joined.
TEST_F(OnlineLobbyTest, JoinerIsBlackAndSendsItsDetails) {
  Start();
  ConnectToMaster();
  StartSearch();
  rooms->Deliver(JoinedFrame(2, 2));
  Frames(2);
  EXPECT_EQ(user->thisTurnColor, backend::Black);
  ASSERT_EQ(rooms->Sent("raise").size(), 1u);
  EXPECT_EQ(rooms->Last("raise")["code"], 1);
  EXPECT_FALSE(Find("CancelGame")->activeSelf());
  EXPECT_TRUE(lobby::MatchEvents::instance->sentAvatarID);
}

TEST_F(OnlineLobbyTest, DisguiseAtFifteenSecondsNotFourteen) {
  struct Case {
    double seconds;
    bool substituted;
  };
  for (Case tc : {Case{14.5, false}, Case{15.2, true}}) {
    SCOPED_TRACE(tc.seconds);
    Start();
    ConnectToMaster();
    StartSearch();
    rooms->Deliver({{"op", "joinRandomFailed"}, {"reason", "no room"}});
    Frames(1);
    rooms->Deliver({{"op", "created"}});
    rooms->Deliver(JoinedFrame(1, 1));
    Frames(1);
    // The timer starts when the screen opens (0.2 s after the search request).
    Seconds(tc.seconds - 0.3);
    // The room is left at the substitution itself; the match starts with the back end once the
    // computer's own room is made, and the disguise comes from the computer through the room.
    EXPECT_EQ(rooms->Sent("leave").size(), tc.substituted ? 1u : 0u);
    if (!tc.substituted) {
      EXPECT_NE(user->currentMode, backend::FakeOnline);
    }
    if (tc.substituted) {
      EXPECT_EQ(startmatchSeen.load(), 0);
      std::string room = HouseRoomMade();
      EXPECT_EQ(room.rfind("House12-", 0), 0u) << room;
      ASSERT_TRUE(Until([&] { return user->thisTurnMatchId == 41; }));
      EXPECT_EQ(startmatchSeen.load(), 1);
      EXPECT_EQ(user->currentMode, backend::FakeOnline);
      rooms->Deliver({{"op", "playerJoined"}, {"actor", 2}, {"userId", 65}});
      rooms->Deliver({{"op", "event"}, {"code", 1}, {"content", {17, "sara.k", 65}}, {"actor", 2}});
      ASSERT_TRUE(Until([&] { return user->otherPlayerUserID == 65; }));
      EXPECT_EQ(user->otherPlayerNickname, "sara.k");
      EXPECT_GE(user->otherPlayerAvatarID, 1);
      EXPECT_LE(user->otherPlayerAvatarID, 52);
      EXPECT_FALSE(user->otherPlayerNickname.empty());
      EXPECT_EQ(user->thisTurnColor, backend::White);
      // The loading screen waits for the computer's own loaded events, as for a human's.
      EXPECT_FALSE(user->otherPlayerLoadedGame);
      EXPECT_EQ(user->currencyCount, 340 - 50);  // the back end's fee, mirrored
      Seconds(8);
      EXPECT_EQ(LastMatch().mode, backend::FakeOnline);
    }
    TearDown();
    SetUp();
  }
}

// At fifteen seconds the disguised match is started with the back end first; when it cannot be,
// the search ends with a notice, back on the menu, and no coin is taken.
TEST_F(OnlineLobbyTest, WithoutTheServerTheSearchEndsAndTakesNothing) {
  startsMatches = false;
  Start(340);
  ConnectToMaster();
  StartSearch();
  rooms->Deliver({{"op", "joinRandomFailed"}, {"reason", "no room"}});
  Frames(1);
  rooms->Deliver({{"op", "created"}});
  rooms->Deliver(JoinedFrame(1, 1));
  Seconds(15.2);
  HouseRoomMade();
  ASSERT_TRUE(Until([&] { return !lobby::SearchingCanvas::instance->isSearchingOpen(); }));
  EXPECT_EQ(startmatchSeen.load(), 1);
  EXPECT_EQ(lobby::SearchingCanvas::instance->searchesEndedWithoutServer, 1);
  EXPECT_NE(user->currentMode, backend::FakeOnline);
  EXPECT_EQ(user->currencyCount, 340);
  EXPECT_EQ(Window(), lobby::Nothing);
  Seconds(10);
  EXPECT_EQ(LastMatch().count, 0);  // no match screen follows
  EXPECT_EQ(user->currencyCount, 340);
}

// The start of the disguised match got no answer (it may have reached the back end, which then
// took the fee and seated the computer): it is asked again with the same key, and the match the
// back end answers then is played, its fee mirrored once.
TEST_F(OnlineLobbyTest, AStartLeftWithoutAnswerIsAskedAgainWithItsKey) {
  startmatchUnanswered = 1;
  Start(340);
  ConnectToMaster();
  StartSearch();
  rooms->Deliver({{"op", "joinRandomFailed"}, {"reason", "no room"}});
  Frames(1);
  rooms->Deliver({{"op", "created"}});
  rooms->Deliver(JoinedFrame(1, 1));
  Seconds(15.2);
  HouseRoomMade();
  ASSERT_TRUE(Until([&] { return startmatchSeen.load() == 1; }));
  Seconds(4);  // past the request's time-out
  ASSERT_TRUE(Until([&] { return user->thisTurnMatchId == 41; }));
  EXPECT_EQ(startmatchSeen.load(), 2);
  std::vector<std::string> keys;
  for (const auto& r : web->Requests())
    if (r.Path().ends_with("startmatch")) keys.push_back(r.headers.count("idempotency-key") ? r.headers.at("idempotency-key") : "");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_FALSE(keys[0].empty());
  EXPECT_EQ(keys[0], keys[1]);
  EXPECT_EQ(user->currencyCount, 340 - 50);
  EXPECT_EQ(lobby::SearchingCanvas::instance->searchesEndedWithoutServer, 0);
  EXPECT_EQ(user->currentMode, backend::FakeOnline);
}

TEST_F(OnlineLobbyTest, ARoomThatAnswersAfterTheDisguiseIsLeft) {
  Start();
  ConnectToMaster();
  StartSearch();
  Seconds(15.2);
  ASSERT_TRUE(Until([&] { return user->currentMode == backend::FakeOnline; }));
  rooms->Deliver(JoinedFrame(2, 2));
  Frames(2);
  EXPECT_GE(rooms->Sent("leave").size(), 1u);
  EXPECT_EQ(user->thisTurnColor, backend::White);
  EXPECT_TRUE(rooms->Sent("raise").empty());
  EXPECT_EQ(startmatchSeen.load(), 0);  // only the computer's own room starts the match
}

TEST_F(OnlineLobbyTest, DetailsAtFourteenSecondsEndTheTimer) {
  Start();
  ConnectToMaster();
  StartSearch();
  rooms->Deliver(JoinedFrame(1, 1));
  // The timer stands at about 14.1 s when the details arrive. The 3 s afterwards carry it past 15,
  // where a timer still running would have substituted the opponent.
  Seconds(14);
  rooms->Deliver({{"op", "event"}, {"code", 1}, {"content", {9, "Darya", 42}}, {"actor", 2}});
  Seconds(3);
  EXPECT_EQ(user->currentMode, backend::Online);
  EXPECT_NE(user->otherPlayerUserID, 65);
}

TEST_F(OnlineLobbyTest, DetailsBeforeTheScreenOpensStillEndTheSearch) {
  Start();
  ConnectToMaster();
  ASSERT_TRUE(Press("ShowSelectCity"));
  Frames(2);
  // Pressed here instead of through StartSearch, whose 0.3 s wait would already have opened the
  // screen.
  ASSERT_TRUE(Press("JoinRoom"));
  // The room and the creator's answer arrive within the 0.2 s before the screen opens.
  rooms->Deliver(JoinedFrame(2, 2));
  rooms->Deliver({{"op", "event"}, {"code", 1}, {"content", {9, "Darya", 41}}, {"actor", 1}});
  Frames(2);
  // The result is remembered before the screen exists, and the screen then has to act on it when
  // it opens.
  ASSERT_TRUE(Searching()->foundRealOpponent);
  Seconds(8);
  EXPECT_EQ(user->currentMode, backend::Online);
  EXPECT_EQ(LastMatch().count, 1);
  EXPECT_EQ(user->otherPlayerUserID, 41);
}

TEST_F(OnlineLobbyTest, CancelLeavesTheRoomAndClosesTheScreen) {
  Start();
  ConnectToMaster();
  StartSearch();
  rooms->Deliver(JoinedFrame(1, 1));
  Frames(2);
  ASSERT_TRUE(Press("CancelGame"));
  Frames(2);
  EXPECT_EQ(rooms->Sent("leave").size(), 1u);
  EXPECT_FALSE(Searching()->isSearchingOpen());
  // The colour given on joining is taken back, so no part of the cancelled match remains on the
  // player.
  EXPECT_EQ(user->thisTurnColor, backend::NotSet);
  // Back on the master server the sequence runs again; no disguise comes after a cancel.
  rooms->Deliver({{"op", "left"}});
  rooms->Deliver({{"op", "connected"}});
  // Longer than the 15 s limit, so a timer that survived the cancel would show itself.
  Seconds(16);
  EXPECT_NE(user->currentMode, backend::FakeOnline);
  EXPECT_TRUE(Until([&] { return Find("ShowSelectCity")->activeInHierarchy(); }));
}

TEST_F(OnlineLobbyTest, MalformedEventsAreDroppedWhole) {
  Start();
  ConnectToMaster();
  StartSearch();
  rooms->Deliver(JoinedFrame(1, 2));
  Frames(2);
  // Joining may already have caused a send, so the count is taken here and compared at the end.
  size_t raised = rooms->Sent("raise").size();
  // Each array breaks one rule: a missing field, an avatar given as text, and a user id of
  // 4294967296, which is 2 to the power 32 and does not fit in 32 bits.
  const json bad[] = {json::array({9, 42}), json::array({"9", "Darya", 42}), json::array({9, "Darya", 4294967296LL})};
  for (const json& content : bad) rooms->Deliver({{"op", "event"}, {"code", 1}, {"content", content}, {"actor", 2}});
  rooms->Deliver({{"op", "event"}, {"code", 8}, {"content", json::array()}, {"actor", 2}});
  rooms->DeliverText("{not json");
  Frames(2);
  // Only the three bad details events count as dropped; the event with code 8 and the text that is
  // not JSON leave the counter alone.
  EXPECT_EQ(lobby::MatchEvents::instance->eventsDropped, 3);
  EXPECT_EQ(user->otherPlayerNickname, "");
  EXPECT_EQ(rooms->Sent("raise").size(), raised);
  EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(),
                          [](const std::string& l) { return l.rfind("dropped in-match event 1", 0) == 0; }));
}

TEST_F(OnlineLobbyTest, ALostConnectionIsReportedAsTheDisconnection) {
  Start();
  ConnectToMaster();
  rooms->Drop();
  Frames(2);
  EXPECT_EQ(backend::rooms::RoomService::Current()->State(), backend::rooms::RoomState::NotConnected);
  // Matches only the beginning of the line, because the reason follows it.
  EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(),
                          [](const std::string& l) { return l.rfind("Disconnected, Reason: ", 0) == 0; }));
  // Nothing reconnects by itself.
  Seconds(5);
  EXPECT_EQ(rooms->opens, 1);
}

}  // namespace
}  // namespace menu_test
