// Invitations on the real engine: the friend's city window (cities both players can pay, the
// send button, the answer, the refusal, the 20-second time-out, an answer after giving up) and
// the request pop-up (its 10 s and 20 s closing timers, the badge, accept and decline of friend
// requests and invitations, the friend room and the way back when that room is gone), against a
// scripted room service, a scripted push channel and a loopback web back end.
#include "LoopbackHttp.h"
#include "MenuFixture.h"
#include "ScriptedChannels.h"
#include "backend/rooms/RoomConnection.h"
#include "backend/rooms/RoomService.h"
#include "lobby/FriendUIItem.h"
#include "lobby/FriendsManager.h"
#include "lobby/PopUpWindow.h"
#include "lobby/online/BotData.h"
#include "lobby/online/MatchEvents.h"
#include "lobby/online/SearchingCanvas.h"
#include "lobby/online/SelectCityFriendsCanvas.h"
#include "lobby/FriendsCanvas.h"
#include "lobby/online/SelectCityCanvas.h"
#include "platform/anim/Animator.h"
#include "progression/LeaderboardCanvas.h"
#include "shell/SettingsCanvas.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toast.h"

namespace menu_test {
namespace {

using nlohmann::json;
using testing_support::CannedReply;
using testing_support::LoopbackHttp;
using testing_support::SeenRequest;

// Runs the real menu with its outside world replaced: a loopback web back end answers requests,
// while tests play the room service and the push channel by delivering messages and reading what
// the game sent. A test sets the reply fields first, then calls Start, since the menu begins
// asking at once. Tests that loop over cases reuse one fixture object, so these fields keep their
// values from case to case unless the test resets them.
struct InvitationTest : MenuFixture {
  std::unique_ptr<LoopbackHttp> web;
  // Neither pointer owns its transport, and either can still be null after SetUp. Waits therefore
  // test the pointer before reading opens.
  ScriptedRoomTransport* rooms = nullptr;
  ScriptedPush* push = nullptr;
  std::mutex seenMutex;
  int friendCoins = 340;
  bool profileAnswers = true;
  bool friendshipAnswers = true;
  std::vector<std::string> friendshipAnswersSeen;  // "id:state"

  void SetUp() override {
    MenuFixture::SetUp();
    // Requests are told apart by the end of their path, and the lock is held for the whole reply.
    // A test that reads friendshipAnswersSeen while the game runs must take the same lock.
    web = std::make_unique<LoopbackHttp>([this](const SeenRequest& r) -> CannedReply {
      std::lock_guard lock(seenMutex);
      if (r.Path().ends_with("configs"))
        return {200, R"({"code":200,"data":[{"ConfigKey":"AppVersion","ConfigVal":"0"},)"
                     R"({"ConfigKey":"ServerIP","ConfigVal":"127.0.0.1:9"}]})"};
      if (r.Path().ends_with("cities")) return {200, kCitiesReply};
      // The HTTP status is 200 and the refusal is the 503 inside the body, so the game gets a
      // well-formed reply that carries no id.
      if (r.Path().ends_with("getfirebaseid")) return {200, R"({"code":503,"data":"","description":"none"})"};
      if (r.Path().ends_with("setfirebaseid")) return {200, R"({"code":200,"data":""})"};
      if (r.Path().ends_with("profile")) {
        if (!profileAnswers) return {500, "{}"};
        // The asked-for id is echoed back, but alias, avatar and coins are the same for everyone:
        // any profile request is answered with "Ali" and friendCoins. A request without a numeric
        // UserId would make std::stoi throw.
        return {200, json{{"code", 200},
                          {"data", {{"UserInfo", {{"UserId", std::stoi(r.Query("UserId"))}, {"Alias", "Ali"},
                                                  {"AvatarId", 3}, {"Coins", friendCoins}}},
                                    {"MatchCount", 0}, {"MatchData", json::array()},
                                    {"UnlockedAvatars", json::array()}, {"intorducedBy", false}}}}
                         .dump()};
      }
      if (r.Path().ends_with("respondfriendshiprequest")) {
        // The answer is noted before the reply is chosen, so a request that is then failed with
        // 500 still counts as received. The "accept fails" case relies on this when it expects
        // "9:1".
        friendshipAnswersSeen.push_back(r.Query("FriendshipId") + ":" + r.Query("State"));
        return friendshipAnswers ? CannedReply{200, R"({"code":200,"data":""})"} : CannedReply{500, "{}"};
      }
      return {200, R"({"code":404,"data":null})"};
    });
    InstallScriptedChannels(rooms, push, roomTransports, pushTransports);
  }
  // The menu goes down first because it is the one using the web back end and the two transports.
  // Clearing the pointers afterwards makes the next Start wait for new transports instead of
  // reading ones that belonged to the previous menu.
  void TearDown() override {
    MenuFixture::TearDown();
    web.reset();
    rooms = nullptr;
    push = nullptr;
  }
  // The menu, connected to the room service's master and with its push channel registered.
  void Start(int coins = 340) {
    StartOnlineMenu(web->BaseAddress(), coins);
    // Both channels must have been opened before anything can be delivered on them. The push token
    // goes first here, so the friends features are ready by the time the lobby is connected; the
    // opposite order has its own test. A failed ASSERT leaves only this helper, and the calling
    // test goes on.
    ASSERT_TRUE(Until([&] { return push && push->opens == 1 && rooms && rooms->opens == 1; }));
    push->Deliver({{"op", "token"}, {"token", "tok-1"}});
    ASSERT_TRUE(Until([&] { return lobby::FriendsManager::instance->isPushReady; }));
    rooms->Deliver({{"op", "connected"}});
    ASSERT_TRUE(Until([&] { return Find("ShowSelectCity") && Find("ShowSelectCity")->activeInHierarchy(); }));
  }
  // These three look the instance up on every call, so they follow a menu that was rebuilt. A
  // pointer kept from them must not outlive the TearDown of its case.
  lobby::SelectCityFriendsCanvas* CityWindow() { return lobby::SelectCityFriendsCanvas::instance; }
  lobby::PopUpWindow* PopUp() { return lobby::PopUpWindow::instance; }
  lobby::SearchingCanvas* Searching() { return lobby::SearchingCanvas::instance; }
  // The friend's city window for friend 66, with the friend's coins arrived.
  void OpenCityWindow() {
    lobby::StartLobbyController::instance->ShowSelectCityFriends(66);
    Frames(2);
    ASSERT_TRUE(Until([&] { return !CityWindow()->loadingPanel->activeSelf(); }));
  }
  // Looks for the button inside the named window only. The result is false when the window, the
  // object or its Button is missing, when the object is hidden by itself or by a parent, or when
  // Click itself reports false.
  bool PressIn(const std::string& window, const std::string& name) {
    platform::GameObject* w = Find(window);
    platform::GameObject* o = w ? w->FindDeep(name) : nullptr;
    auto* b = o && o->activeInHierarchy() ? o->GetComponent<platform::Button>() : nullptr;
    return b && b->Click();
  }
  // What the game sent on the push channel: the data of every "send".
  std::vector<json> PushSent(const std::string& type) {
    std::vector<json> out;
    // Results stay in sending order, so index 0 is the first message of that type. A message
    // without a type is read as "" and skipped instead of throwing.
    for (const json& s : push->Sent("send"))
      if (s["data"].value("type", "") == type) out.push_back(s["data"]);
    return out;
  }
  void Message(const json& data) {
    // Being static, the counter runs on through all cases and tests of the process, so no two
    // delivered messages share an id: "t1", "t2" and so on.
    static int n = 0;
    push->Deliver({{"op", "message"}, {"messageId", "t" + std::to_string(++n)}, {"data", data}});
    Frames(2);
  }
  // The response travels as text, "True" or "False", not as a JSON boolean. The same message type
  // serves both directions: a "False" from the inviter is a withdrawal.
  json Answer(const std::string& response, const std::string& from = "66") {
    return {{"type", "playResponse"}, {"userID", from}, {"avatarID", "3"}, {"alias", "Ali"}, {"response", response}};
  }
  // The short notice on screen, "" when none shows.
  std::string Toast() {
    auto* t = platform::Toast::instance;
    return t && t->gameObject()->activeInHierarchy() ? t->label->text : std::string();
  }
  json Invitation(const std::string& city = "2") {
    return {{"type", "playRequest"}, {"userID", "66"}, {"avatarID", "3"}, {"alias", "Ali"}, {"cityID", city}};
  }
  // An invitation sent to friend 66 from the city window, city `city`.
  void Invite(const std::string& city = "4") {
    OpenCityWindow();
    ASSERT_TRUE(PressIn("SelectCityFriendsCanvas", "SelectCity_" + city));
    ASSERT_TRUE(PressIn("SelectCityFriendsCanvas", "SendRequest"));
    Frames(2);
  }
};

TEST_F(InvitationTest, TheFriendsButtonComesOnWhenThePushIdIsRegisteredAfterTheOnlineButton) {
  // The menu is assembled by hand because Start delivers the token before the connection, and this
  // test needs the reverse: the online button is already showing while the friends button must
  // still be hidden, and only the late token may bring it on.
  StartEngine(12, "Mina", 0, web->BaseAddress());
  managers->AddComponent<lobby::FriendsManager>(pushTransports);
  managers->AddComponent<BotPropertySetter::BotData>();
  managers->AddComponent<backend::rooms::RoomConnection>(roomTransports);
  managers->AddComponent<lobby::MatchEvents>();
  platform::StoredSettings::Get().SetInt("_TUTORIAL", 1);
  platform::StoredSettings::Get().SetInt("_ALIAS", 1);
  OpenMenu();
  ASSERT_TRUE(Until([&] { return push && push->opens == 1 && rooms && rooms->opens == 1; }));
  rooms->Deliver({{"op", "connected"}});
  ASSERT_TRUE(Until([&] { return Find("ShowSelectCity") && Find("ShowSelectCity")->activeInHierarchy(); }));
  EXPECT_FALSE(Find("ShowFriends")->activeInHierarchy());
  push->Deliver({{"op", "token"}, {"token", "tok-1"}});
  ASSERT_TRUE(Until([&] { return lobby::FriendsManager::instance->isPushReady; }));
  Frames(2);
  EXPECT_TRUE(Find("ShowFriends")->activeInHierarchy());
}

// The limit is inclusive and applies to both purses: for city "1" at 100 coins, 340/100 and
// 100/100 are accepted, while 340/99 and 99/340 each fail by one coin on a different side. City
// "9" does not exist and is refused although both have plenty.
TEST_F(InvitationTest, OnlyCitiesBothPlayersCanPayCanBeChosen) {
  // Fees: Rasht 50, Shiraz 100, Hormoz 250, Esfehan 500.
  struct Case {
    int mine, friends;
    const char* city;
    bool chosen;
  } cases[] = {
      {340, 340, "4", true}, {340, 100, "1", true},  {340, 99, "1", false}, {99, 340, "1", false},
      {100, 100, "1", true}, {500, 500, "3", true},  {499, 900, "3", false}, {340, 340, "9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mine) + "/" + std::to_string(c.friends) + " " + c.city);
    friendCoins = c.friends;
    Start(c.mine);
    OpenCityWindow();
    auto* w = CityWindow();
    EXPECT_EQ(Window(), lobby::SelectCityFriends);
    EXPECT_EQ(w->otherPlayerID, 66);
    EXPECT_EQ(w->otherPlayerCoinCount, c.friends);
    EXPECT_EQ(w->rsEntry->text, "50");
    EXPECT_EQ(w->esPrize->text, "900");
    EXPECT_FALSE(w->startButton->interactable);
    // A city one of the two cannot pay is faded.
    const std::string ids[] = {"4", "1", "2", "3"};
    // The pictures are ordered by rising fee, which in ids is 4, 1, 2, 3, so the index cannot be
    // worked out from the id. Just the picture of the case's own city is checked; "9" matches none
    // and skips the check.
    for (int i = 0; i < 4; ++i)
      if (ids[i] == c.city) {
        EXPECT_EQ(w->cityPictures[i]->color.a < 1, !c.chosen);
      }
    w->SelectCity(c.city);
    EXPECT_EQ(w->startButton->interactable, c.chosen);
    EXPECT_EQ(w->selectedCityID, c.chosen ? c.city : "");
    int marks = 0;
    for (auto* m : {w->rsSelected, w->shSelected, w->hzSelected, w->esSelected}) marks += m->activeSelf();
    EXPECT_EQ(marks, c.chosen ? 1 : 0);
    if (c.chosen) {
      EXPECT_EQ(lobby::CityManager::instance->currentMap, c.city);
    }
    // Every case needs a new menu with other purses, so the fixture is taken down and set up
    // inside the test. The loop has to end on SetUp because gtest calls TearDown once more after
    // the body.
    TearDown();
    SetUp();
  }
}

TEST_F(InvitationTest, ARefusedCityClearsTheMarksButKeepsTheChoice) {
  // The player's 340 covers both cities pressed below, so the refusal can come only from the
  // friend's 120: enough for city "1" at 100, too little for city "2" at 250.
  friendCoins = 120;
  Start();
  OpenCityWindow();
  auto* w = CityWindow();
  ASSERT_TRUE(PressIn("SelectCityFriendsCanvas", "SelectCity_1"));
  ASSERT_TRUE(PressIn("SelectCityFriendsCanvas", "SelectCity_2"));  // the friend cannot pay 250
  // The press on the faded city did go through, so the refusal is made by the window after the
  // click and not by a disabled button. It takes the mark off city "1" as well, but selectedCityID
  // and the send button stay as the first press left them.
  EXPECT_FALSE(w->shSelected->activeSelf());
  EXPECT_FALSE(w->hzSelected->activeSelf());
  EXPECT_EQ(w->selectedCityID, "1");
  EXPECT_TRUE(w->startButton->interactable);
}

TEST_F(InvitationTest, WithoutTheFriendsRecordTheWindowCloses) {
  profileAnswers = false;
  Start();
  // OpenCityWindow is not used because it waits for the loading panel to go, which is the sign of
  // a record that arrived. Here the thing to wait for is the window itself closing.
  lobby::StartLobbyController::instance->ShowSelectCityFriends(66);
  ASSERT_TRUE(Until([&] { return Window() == lobby::Nothing; }));
  EXPECT_FALSE(CityWindow()->isOpen);
  EXPECT_FALSE(CityWindow()->startButton->interactable);
}

TEST_F(InvitationTest, SendingInvitesCreatesTheFriendRoomAndWaitsForTheAnswer) {
  Start();
  Invite("1");
  auto sent = PushSent("playRequest");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["receiver"], "66");
  EXPECT_EQ(sent[0]["cityID"], "1");
  json create = rooms->Last("create");
  // The name is "Fr" followed by the inviter's user id, so the invited game can build it from the
  // userID in the invitation: one from 66 leads to a join of "Fr66".
  EXPECT_EQ(create.value("name", ""), "Fr12");
  // The room carries the invitation's city from its creation, not listed in the lobby.
  EXPECT_EQ(create["props"], json({{"map", "1"}}));
  EXPECT_TRUE(!create.contains("lobbyProps") || create["lobbyProps"].empty());
  EXPECT_EQ(Window(), lobby::BackNotAllowed);
  EXPECT_TRUE(CityWindow()->loadingPanel->activeSelf());
  EXPECT_FALSE(CityWindow()->startButton->interactable);
  EXPECT_TRUE(lobby::FriendsManager::instance->isThisFriendsMatch);
  EXPECT_TRUE(lobby::StartLobbyController::instance->isPlayingWithFriend);
  rooms->Deliver({{"op", "created"}});
  Frames(2);
  // The colour follows from the role: the inviter who creates the room plays White, the one who
  // accepts plays Black, and a cancelled invitation puts it back to NotSet.
  EXPECT_EQ(user->thisTurnColor, backend::White);
  Back();  // the back key does nothing while the answer is awaited
  EXPECT_EQ(Window(), lobby::BackNotAllowed);
  EXPECT_TRUE(CityWindow()->isOpen);
}

TEST_F(InvitationTest, TheAnswerDecidesAndSilenceCancelsAtTwentySeconds) {
  struct Case {
    const char* name;
    const char* response;  // nullptr: no answer
    double wait;
    bool searching, cancelled;
    std::string notice;  // what the inviter reads afterwards
    bool withdrawn;      // the friend was told the invitation is given up
  } cases[] = {
      {"accepted", "True", 0, true, false, "", false},
      {"refused", "False", 0, false, true, "\u2068Ali\u2069 declined your invitation.", false},
      {"other text counts as refused", "yes", 0, false, true, "\u2068Ali\u2069 declined your invitation.", false},
      {"silent for 19 s", nullptr, 19, false, false, "", false},
      {"silent for 21 s", nullptr, 21, false, true, "\u2068Ali\u2069 did not answer your invitation.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Invite();
    // The inviter is placed alone in the room as actor 1 before any answer comes, so that giving
    // up has a room to leave and the number of "leave" messages tells whether it happened.
    rooms->Deliver({{"op", "created"}});
    rooms->Deliver({{"op", "joined"}, {"actor", 1},
                    {"room", {{"name", "Fr12"}, {"maxPlayers", 2}, {"master", 1}, {"players", {{{"actor", 1}, {"userId", 12}}}}}}});
    Frames(2);
    if (c.response) Message(Answer(c.response));
    // Answered cases wait 0 s. The silent ones stand on both sides of the limit: 19 s plus a few
    // frames of 1/60 s stays below 20, and 21 s is past it.
    Seconds(c.wait);
    Frames(2);
    EXPECT_EQ(rooms->Sent("leave").size(), c.cancelled ? 1u : 0u);
    EXPECT_EQ(Searching()->isSearchingOpen(), c.searching);
    // The alias is wrapped in U+2068 and U+2069, the Unicode marks that isolate a run of text, so
    // that an alias written right to left does not reorder the sentence around it. The comparison
    // includes them.
    EXPECT_EQ(Toast(), c.notice);
    // Only a given-up invitation sends the inviter's own "False" (a refusal needs no answer back).
    auto answers = PushSent("playResponse");
    EXPECT_EQ(answers.size(), c.withdrawn ? 1u : 0u);
    if (c.withdrawn && !answers.empty()) {
      EXPECT_EQ(answers[0]["response"], "False");
      EXPECT_EQ(answers[0]["receiver"], "66");
    }
    if (c.searching) {
      EXPECT_FALSE(Searching()->cancelButton->activeSelf());
      EXPECT_EQ(Window(), lobby::BackNotAllowed);
      EXPECT_FALSE(CityWindow()->isOpen);
      // A friend match never gets the computer opponent.
      Seconds(16);
      EXPECT_NE(user->currentMode, backend::FakeOnline);
      EXPECT_TRUE(rooms->Sent("leave").empty());
    } else if (c.cancelled) {
      EXPECT_EQ(Window(), lobby::Nothing);
      EXPECT_FALSE(CityWindow()->isOpen);
      EXPECT_TRUE(lobby::FriendsManager::instance->shouldReceivePlayRequest);
      EXPECT_EQ(user->thisTurnColor, backend::NotSet);
    } else {
      EXPECT_EQ(Window(), lobby::BackNotAllowed);
      EXPECT_TRUE(CityWindow()->isOpen);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(InvitationTest, AnAnswerAfterGivingUpIsIgnored) {
  struct Case {
    const char* name;
    bool byCloseButton;  // else the time-out
  } cases[] = {{"closed by the player", true}, {"timed out", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Invite();
    rooms->Deliver({{"op", "created"}});
    rooms->Deliver({{"op", "joined"}, {"actor", 1},
                    {"room", {{"name", "Fr12"}, {"maxPlayers", 2}, {"master", 1}, {"players", {{{"actor", 1}, {"userId", 12}}}}}}});
    Frames(2);
    if (c.byCloseButton) ASSERT_TRUE(PressIn("SelectCityFriendsCanvas", "HideSelectCityFriends"));
    else Seconds(21);
    Frames(2);
    ASSERT_EQ(rooms->Sent("leave").size(), 1u);
    ASSERT_EQ(Window(), lobby::Nothing);
    // This is the same message that opens the search in the accepted case. The room has already
    // been left, so acting on it now would start a search for a match that has no room.
    // receivedResponse must stay false too, so that the late answer is not kept.
    Message(Answer("True"));
    Seconds(1);
    EXPECT_FALSE(Searching()->isSearchingOpen());
    EXPECT_EQ(Window(), lobby::Nothing);
    EXPECT_FALSE(lobby::FriendsManager::instance->receivedResponse);
    TearDown();
    SetUp();
  }
}

// The badge lights only when the timer closes the pop-up with the request still open. That
// includes a failed accept: the back end received "9:1" (friendship 9, state 1 for accept, 2 for
// decline) but answered 500, so the pop-up stays and runs out its ten seconds. A closedAfter of 0
// means the press alone has already closed it.
TEST_F(InvitationTest, TheFriendRequestPopUpClosesAfterTenSecondsAndLightsTheBadge) {
  struct Case {
    const char* name;
    const char* press;  // nullptr: left alone
    bool backEndAnswers;
    double closedAfter;  // seconds until the pop-up is gone
    std::vector<std::string> answers;
    bool badge;
  } cases[] = {
      {"left alone", nullptr, true, 10, {}, true},
      {"accepted", "AcceptFriendRequest", true, 0, {"9:1"}, false},
      {"declined", "DeclineFriendRequest", true, 0, {"9:2"}, false},
      {"accept fails", "AcceptFriendRequest", false, 10, {"9:1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    friendshipAnswers = c.backEndAnswers;
    Start();
    std::vector<bool> badge;
    PopUp()->links.setFriendsBadge = [&](bool on) { badge.push_back(on); };
    Message({{"type", "friendRequest"}, {"userID", "66"}, {"avatarID", "3"}, {"friendshipID", "9"}, {"alias", "Ali"}});
    const platform::Micros shown = engine->clock().WallClock();
    ASSERT_TRUE(PopUp()->isOpen);
    EXPECT_TRUE(PopUp()->friendRequestPanel->activeSelf());
    EXPECT_FALSE(PopUp()->playRequestPanel->activeSelf());
    EXPECT_EQ(PopUp()->friendAliasText->text, lobby::AliasAndNumber("Ali", 66));
    EXPECT_EQ(PopUp()->friendshipID, 9);
    if (c.press) {
      ASSERT_TRUE(PressIn("PopUpWindow", c.press));
      // The request moves on once per frame, and every frame is 1/60 s of the virtual time in
      // which the pop-up closes itself after 10 s, so the wait spends few frames: 10 ms apart at
      // first, then 100 ms, at most 400 of them (under 7 s of virtual time). That is 35 s of real
      // time for a loopback answer, long even on a loaded machine.
      const auto answerSeen = [&] {
        std::lock_guard lock(seenMutex);
        return !friendshipAnswersSeen.empty();
      };
      for (int i = 0; i < 400 && !answerSeen(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(i < 50 ? 10 : 100));
        engine->Frame();
      }
      ASSERT_TRUE(answerSeen()) << "the back end never received the answer";
      // answerSeen turns true when the request reaches the back end, which is before the game has
      // the reply. These 30 frames, half a second of virtual time, let the reply arrive and be
      // acted on.
      Frames(30);
    }
    if (c.closedAfter > 0) {
      // The wait that follows must not be negative. Even the longest wait for the back end, 400
      // frames plus 30, is about 7.2 s, which leaves 2.5 s of the 9.7.
      EXPECT_TRUE(PopUp()->isOpen);
      // The back end's answer took its own (virtual) time; the timer counts from the showing.
      Seconds(c.closedAfter - 0.3 - platform::MicrosToSeconds(engine->clock().WallClock() - shown));
      // This is about 9.7 s after the showing, however long the back end took. The next 0.4 s
      // bring it to about 10.1 s, just past the limit.
      EXPECT_TRUE(PopUp()->isOpen);
      Seconds(0.4);
    }
    EXPECT_FALSE(PopUp()->isOpen);
    EXPECT_EQ(badge, c.badge ? std::vector<bool>{true} : std::vector<bool>{});
    {
      std::lock_guard lock(seenMutex);
      EXPECT_EQ(friendshipAnswersSeen, c.answers);
      // SetUp does not empty this list, so without the clear the next case would find the old
      // answer and stop waiting at once.
      friendshipAnswersSeen.clear();
    }
    TearDown();
    SetUp();
  }
}

TEST_F(InvitationTest, TheInvitationPopUpShowsTheCityAndClosesAfterTwentySeconds) {
  Start();
  std::vector<bool> badge;
  PopUp()->links.setFriendsBadge = [&](bool on) { badge.push_back(on); };
  Message(Invitation("2"));
  ASSERT_TRUE(PopUp()->isOpen);
  EXPECT_TRUE(PopUp()->playRequestPanel->activeSelf());
  EXPECT_FALSE(PopUp()->friendRequestPanel->activeSelf());
  EXPECT_EQ(PopUp()->playAliasText->text, lobby::AliasAndNumber("Ali", 66));
  EXPECT_EQ(PopUp()->playCityNameText->text, "Hormoz");
  EXPECT_EQ(PopUp()->playEntryFreeText->text, "250");
  EXPECT_EQ(PopUp()->otherFriendID, 66);
  EXPECT_EQ(lobby::CityManager::instance->currentMap, "2");
  Seconds(19.7);
  EXPECT_TRUE(PopUp()->isOpen);
  Seconds(0.4);
  EXPECT_FALSE(PopUp()->isOpen);
  // Unlike a friend request, an invitation that runs out leaves nothing behind: no badge, and no
  // answer sent to the inviter, whose own time-out ends the matter.
  EXPECT_TRUE(badge.empty());
  EXPECT_TRUE(PushSent("playResponse").empty());
  // A friend request shown after it has its own 10 seconds.
  Message({{"type", "friendRequest"}, {"userID", "67"}, {"avatarID", "3"}, {"friendshipID", "4"}, {"alias", "Sara"}});
  // The 20 s pop-up has just closed, so this checks that the timer starts afresh with the shorter
  // limit: open at 9.7 s, closed at 10.1 s.
  Seconds(9.7);
  EXPECT_TRUE(PopUp()->isOpen);
  Seconds(0.4);
  EXPECT_FALSE(PopUp()->isOpen);
}

TEST_F(InvitationTest, AnInvitationIsDroppedWhileARandomMatchIsSearched) {
  Start();
  ASSERT_TRUE(Press("ShowSelectCity"));
  Frames(2);
  ASSERT_TRUE(Press("JoinRoom"));
  Seconds(0.3);
  Message(Invitation());
  EXPECT_FALSE(PopUp()->isOpen);
  // The invitation named city "2", and showing it would have made that the current map. Still
  // finding "4" proves that it did not change the city of the search under way.
  EXPECT_EQ(lobby::CityManager::instance->currentMap, "4");
}

TEST_F(InvitationTest, DecliningAnInvitationAnswersFalseAndChangesNothingElse) {
  Start();
  Message(Invitation());
  ASSERT_TRUE(PressIn("PopUpWindow", "DeclinePlayRequest"));
  Frames(2);
  EXPECT_FALSE(PopUp()->isOpen);
  auto answers = PushSent("playResponse");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["response"], "False");
  EXPECT_EQ(answers[0]["receiver"], "66");
  // An accepted invitation sends its join within a quarter of a second, so one full second is
  // enough to show that declining sends none.
  Seconds(1);
  EXPECT_TRUE(rooms->Sent("join").empty());
  EXPECT_EQ(Window(), lobby::Nothing);
}

TEST_F(InvitationTest, AcceptingJoinsTheFriendRoomWithoutAComputerOpponent) {
  Start();
  Message(Invitation("2"));
  ASSERT_TRUE(PressIn("PopUpWindow", "AcceptPlayRequest"));
  Frames(2);
  EXPECT_FALSE(PopUp()->isOpen);
  auto answers = PushSent("playResponse");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["response"], "True");
  EXPECT_TRUE(Searching()->isSearchingOpen());
  EXPECT_FALSE(Searching()->cancelButton->activeSelf());
  EXPECT_EQ(Window(), lobby::BackNotAllowed);
  // The join is held back for a moment after accepting. A withdrawal that comes within that gap
  // can still stop it before anything reaches the room service.
  EXPECT_TRUE(rooms->Sent("join").empty());
  Seconds(0.25);
  ASSERT_EQ(rooms->Sent("join").size(), 1u);
  EXPECT_EQ(rooms->Last("join").value("name", ""), "Fr66");
  EXPECT_TRUE(lobby::FriendsManager::instance->isThisFriendsMatch);
  rooms->Deliver({{"op", "joined"}, {"actor", 2},
                  {"room", {{"name", "Fr66"}, {"maxPlayers", 2}, {"master", 1}, {"props", {{"map", "2"}}},
                            {"players", {{{"actor", 1}, {"userId", 66}}, {{"actor", 2}, {"userId", 12}}}}}}});
  Frames(2);
  EXPECT_EQ(user->thisTurnColor, backend::Black);
  ASSERT_EQ(rooms->Sent("raise").size(), 1u);
  // The opponent's details arrive as event 1, holding avatar, alias and user id in that order. The
  // last one, 66, is what otherPlayerUserID is checked against below.
  rooms->Deliver({{"op", "event"}, {"code", 1}, {"content", {3, "Ali", 66}}, {"actor", 1}});
  Seconds(16);
  EXPECT_EQ(user->currentMode, backend::Online);
  EXPECT_EQ(user->otherPlayerUserID, 66);
  EXPECT_EQ(LastMatch().count, 1);
  EXPECT_EQ(LastMatch().map, "2");
  EXPECT_FALSE(Searching()->cancelButton->activeSelf());
}

// The friend's room must be of the city the invitation named: one of another city (its fee was not
// agreed to), or of none, is left at once, no details are sent, and the way back opens.
struct InvitationToAnotherCity : InvitationTest, ::testing::WithParamInterface<json> {};

TEST_P(InvitationToAnotherCity, IsLeftAtOnce) {
  Start();
  Message(Invitation("2"));
  ASSERT_TRUE(PressIn("PopUpWindow", "AcceptPlayRequest"));
  Seconds(0.25);
  ASSERT_EQ(rooms->Sent("join").size(), 1u);
  rooms->Deliver({{"op", "joined"}, {"actor", 2},
                  {"room", {{"name", "Fr66"}, {"maxPlayers", 2}, {"master", 1}, {"props", GetParam()},
                            {"players", {{{"actor", 1}, {"userId", 66}}, {{"actor", 2}, {"userId", 12}}}}}}});
  Frames(2);
  EXPECT_EQ(rooms->Sent("leave").size(), 1u);
  // In a room of the right city the game raises its own details once on joining. Here nothing may
  // be raised, so the city has to be checked before they are sent.
  EXPECT_TRUE(rooms->Sent("raise").empty());
  EXPECT_TRUE(Searching()->cancelButton->activeSelf());
}

// The generated names are City3 and NoCity. The empty case is asked about first because the
// parameter is const, and operator[] on a const json needs the key to exist.
INSTANTIATE_TEST_SUITE_P(RoomsOf, InvitationToAnotherCity,
                         ::testing::Values(json({{"map", "3"}}), json::object()),
                         [](const auto& info) { return info.param.empty() ? std::string("NoCity") : "City" + info.param["map"].template get<std::string>(); });

TEST_F(InvitationTest, AcceptingOverAnOpenWindowClosesItBeforeTheSearch) {
  using Lobby = lobby::StartLobbyController;
  const std::pair<const char*, void (Lobby::*)()> windows[] = {{"leaderboard", &Lobby::ShowLeaderboard},
                                                               {"settings", &Lobby::ShowSettings},
                                                               {"friends", &Lobby::ShowFriends},
                                                               {"city", &Lobby::ShowSelectCity}};
  Start();
  for (const auto& [name, show] : windows) {
    SCOPED_TRACE(name);
    (Lobby::instance->*show)();
    Frames(2);
    ASSERT_NE(Window(), lobby::Nothing);
    Message(Invitation("2"));
    ASSERT_TRUE(PressIn("PopUpWindow", "AcceptPlayRequest"));
    Seconds(0.5);
    EXPECT_TRUE(Searching()->isSearchingOpen());
    EXPECT_EQ(Window(), lobby::BackNotAllowed);
    const platform::Animator* animators[] = {progression::LeaderboardCanvas::instance->animator,
                                             shell::SettingsCanvas::instance->animator,
                                             lobby::FriendsCanvas::instance->animator,
                                             lobby::SelectCityCanvas::instance->animator};
    for (const platform::Animator* a : animators) {
      ASSERT_NE(a, nullptr);
      EXPECT_NE(a->currentClip(), "show");
    }
    // All four windows are tried in one menu, so the search must be cancelled between them: it
    // turns invitations back on and frees the window state, without which the next window and
    // pop-up could not open.
    lobby::StartLobbyController::instance->CancelGame();
    Seconds(1);
  }
}

TEST_F(InvitationTest, AFriendRoomThatIsGoneOpensTheWayBackAfterTenSeconds) {
  Start();
  Message(Invitation());
  ASSERT_TRUE(PressIn("PopUpWindow", "AcceptPlayRequest"));
  Seconds(0.3);
  rooms->Deliver({{"op", "joinFailed"}, {"reason", "no such room"}});
  Seconds(9.4);
  // About 9.7 s have passed since accepting (0.3 + 9.4); the next 0.5 s make it 10.2. Only 9.9 s
  // will then have passed since the failed join, so the ten seconds are not counted from the
  // failure.
  EXPECT_FALSE(Searching()->cancelButton->activeSelf());
  Seconds(0.5);
  ASSERT_TRUE(Searching()->cancelButton->activeSelf());
  EXPECT_NE(user->currentMode, backend::FakeOnline);
  ASSERT_TRUE(Press("CancelGame"));
  Frames(2);
  EXPECT_EQ(Window(), lobby::Nothing);
  EXPECT_FALSE(Searching()->isSearchingOpen());
  EXPECT_TRUE(lobby::FriendsManager::instance->shouldReceivePlayRequest);
}

TEST_F(InvitationTest, AnInvitationReachesThePopUpAgainOnceTheMenuIsBackAfterASearch) {
  // A search turns invitations off; the match it leads to comes back to a new visit of the menu,
  // never through the cancel that would turn them on again.
  Start();
  ASSERT_TRUE(Press("ShowSelectCity"));
  Frames(2);
  ASSERT_TRUE(Press("JoinRoom"));
  Seconds(0.3);
  ASSERT_FALSE(lobby::FriendsManager::instance->shouldReceivePlayRequest);
  // The menu is opened again without CancelGame, so the flag can come back on only through the new
  // visit itself.
  OpenMenu();
  Frames(2);
  EXPECT_TRUE(lobby::FriendsManager::instance->shouldReceivePlayRequest);
  Message(Invitation("2"));
  EXPECT_TRUE(PopUp()->isOpen);
  EXPECT_EQ(PopUp()->otherFriendID, 66);
}

// The withdrawal must come from the inviter: the same "False" from 67 leaves the pop-up open and
// shows no notice. After accepting, the moment matters: at 0.05 s the join has not gone out and
// must never follow, while at 0.5 s it was already sent and the search is closed all the same.
TEST_F(InvitationTest, AWithdrawnInvitationClosesThePopUpOrTheSearchItStarted) {
  struct Case {
    const char* name;
    const char* from;    // who sends the "False"
    double acceptedFor;  // < 0: not accepted; else seconds between accepting and the withdrawal
    bool popUpOpen, searching, joined;
    std::string notice;
  } cases[] = {
      {"while the pop-up shows", "66", -1, false, false, false, "\u2068Ali\u2069 withdrew the invitation."},
      {"from someone else", "67", -1, true, false, false, ""},
      {"just after accepting", "66", 0.05, false, false, false, "\u2068Ali\u2069 withdrew the invitation."},
      {"while joining the room", "66", 0.5, false, false, true, "\u2068Ali\u2069 withdrew the invitation."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Message(Invitation("2"));
    ASSERT_TRUE(PopUp()->isOpen);
    if (c.acceptedFor >= 0) {
      ASSERT_TRUE(PressIn("PopUpWindow", "AcceptPlayRequest"));
      Seconds(c.acceptedFor);
    }
    Message(Answer("False", c.from));
    // One second is longer than the delay before joining, so a join that the withdrawal failed to
    // stop would show up in the count below.
    Seconds(1);
    EXPECT_EQ(PopUp()->isOpen, c.popUpOpen);
    EXPECT_EQ(Searching()->isSearchingOpen(), c.searching);
    EXPECT_EQ(rooms->Sent("join").size(), c.joined ? 1u : 0u);
    EXPECT_EQ(Toast(), c.notice);
    if (!c.popUpOpen) {
      EXPECT_EQ(Window(), lobby::Nothing);
      // Accepting and searching can block input, and every block must have been released by now;
      // one left over would keep the menu from answering presses.
      EXPECT_EQ(engine->input().blockCount, 0);
      EXPECT_TRUE(lobby::FriendsManager::instance->shouldReceivePlayRequest);
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace menu_test
