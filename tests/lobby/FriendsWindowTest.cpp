// The friends window on the real engine, against a loopback web back end, a scripted room
// service and a scripted push channel: the rows' order and presence in both languages, the
// add-friend panel ("#" removal, numbers it refuses, the 2-second block, the success face and
// the push announcement), answering request rows, the badge, and selecting a friend to invite.
#include <mutex>

#include "LoopbackHttp.h"
#include "MenuFixture.h"
#include "ScriptedChannels.h"
#include "backend/rooms/RoomConnection.h"
#include "lobby/FriendRequestItem.h"
#include "lobby/FriendUIItem.h"
#include "lobby/FriendsCanvas.h"
#include "lobby/FriendsManager.h"
#include "lobby/online/MatchEvents.h"
#include "platform/app/StateRegistry.h"
#include "platform/ui/InputField.h"
#include "shell/BlockCanvas.h"

namespace menu_test {
namespace {

using nlohmann::json;
using testing_support::CannedReply;
using testing_support::LoopbackHttp;
using testing_support::SeenRequest;

const char* kCities =
    R"({"code":200,"data":[{"CityId":"1","Name":"شیراز","EntryFee":100,"Prize":180},)"
    R"({"CityId":"2","Name":"هرمز","EntryFee":250,"Prize":450},{"CityId":"3","Name":"اصفهان","EntryFee":500,"Prize":900},)"
    R"({"CityId":"4","Name":"رشت","EntryFee":50,"Prize":90}]})";

json Entry(int user, const std::string& alias, int status, int state = 1, int friendship = 0) {
  return {{"Alias", alias}, {"AvatarId", 2}, {"FriendshipId", friendship ? friendship : 500 + user},
          {"State", state}, {"Status", status}, {"UserId", user}};
}

std::string ListBody(const json& entries) { return json{{"code", 200}, {"data", {{"List", entries}}}}.dump(); }

std::string Isolated(const std::string& s) { return "\u2068" + s + "\u2069"; }

struct FriendsWindowTest : MenuFixture {
  std::unique_ptr<LoopbackHttp> web;
  ScriptedRoomTransport* rooms = nullptr;
  ScriptedPush* push = nullptr;
  shell::BlockCanvas* block = nullptr;

  // What the back end answers (guarded: the loopback server answers on its own threads).
  std::mutex mu;
  CannedReply friendsReply{200, ListBody(json::array())};
  CannedReply requestReply{200, R"({"code":200,"data":{"FriendshipId":31},"description":"OK"})"};
  CannedReply respondReply{200, R"({"code":200,"data":"OK","description":"OK"})"};
  std::vector<std::string> asked;     // UserId2 of each friend request
  std::vector<std::string> answered;  // "FriendshipId:State" of each answer
  int friendFetches = 0;

  void SetUp() override {
    MenuFixture::SetUp();
    web = std::make_unique<LoopbackHttp>([this](const SeenRequest& r) -> CannedReply {
      std::lock_guard lock(mu);
      const std::string path = r.Path();
      if (path.ends_with("configs"))
        return {200, R"({"code":200,"data":[{"ConfigKey":"AppVersion","ConfigVal":"0"},)"
                     R"({"ConfigKey":"ServerIP","ConfigVal":"127.0.0.1:9"}]})"};
      if (path.ends_with("cities")) return {200, kCities};
      if (path.ends_with("getfirebaseid")) return {200, R"({"code":503,"data":"","description":"none"})"};
      if (path.ends_with("setfirebaseid")) return {200, R"({"code":200,"data":""})"};
      if (path == "friends") {
        ++friendFetches;
        return friendsReply;
      }
      if (path.ends_with("friendrequest")) {
        asked.push_back(r.Query("UserId2"));
        return requestReply;
      }
      if (path.ends_with("profile"))  // the friend's record, for the coins the city window needs
        return {200, R"({"code":200,"data":{"UserInfo":{"UserId":105,"Alias":"Mahsa","AvatarId":3,"Coins":500},)"
                     R"("MatchCount":0,"MatchData":[],"UnlockedAvatars":[],"intorducedBy":false}})"};
      if (path.ends_with("respondfriendshiprequest")) {
        answered.push_back(r.Query("FriendshipId") + ":" + r.Query("State"));
        return respondReply;
      }
      return {200, R"({"code":404,"data":null})"};
    });
    InstallScriptedChannels(rooms, push, roomTransports, pushTransports);
  }
  void TearDown() override {
    MenuFixture::TearDown();
    web.reset();
  }

  void SetFriends(const json& entries) {
    std::lock_guard lock(mu);
    friendsReply = {200, ListBody(entries)};
  }
  int Fetches() {
    std::lock_guard lock(mu);
    return friendFetches;
  }
  std::vector<std::string> Asked() {
    std::lock_guard lock(mu);
    return asked;
  }
  std::vector<std::string> Answered() {
    std::lock_guard lock(mu);
    return answered;
  }

  // The menu with the push channel registered and the room service reached, so the friends
  // button is lit; the lobby fetched `atConnection` as the friend list.
  void Start(const json& atConnection = json::array()) {
    SetFriends(atConnection);
    StartEngine(12, "Mina", 0, web->BaseAddress());
    block = managers->AddComponent<shell::BlockCanvas>();
    platform::GameObject* blocker = engine->scenes().persistentScene().CreateObject("Blocker");
    blocker->SetActive(false);
    block->blocker = blocker;
    auto* friends = managers->AddComponent<lobby::FriendsManager>(pushTransports);
    managers->AddComponent<backend::rooms::RoomConnection>(roomTransports);
    managers->AddComponent<lobby::MatchEvents>();
    SetStored("_TUTORIAL", 1);
    SetStored("_ALIAS", 1);
    OpenMenu();
    ASSERT_TRUE(Until([&] { return push && push->opens == 1; }));
    push->Deliver({{"op", "token"}, {"token", "tok-1"}});
    ASSERT_TRUE(Until([&] { return friends->isPushReady; }));
    ASSERT_TRUE(Until([&] { return rooms && rooms->opens == 1; }));
    rooms->Deliver({{"op", "connected"}});
    ASSERT_TRUE(Until([&] { return Find("ShowFriendsCell") && Find("ShowFriendsCell")->activeInHierarchy(); }));
    // The lobby's own fetch of the list at connection has been answered and shown.
    ASSERT_TRUE(Until([&] { return Fetches() >= 1; }));
    Frames(30);
  }
  // Opens the window by its menu button and waits for its rows.
  void Open(const json& entries) {
    SetFriends(entries);
    int before = Fetches();
    ASSERT_TRUE(Press("ShowFriends"));
    ASSERT_TRUE(Until([&] { return Fetches() > before; }));
    Frames(30);
    ASSERT_TRUE(WindowUp("FriendsCanvas"));
  }
  lobby::FriendsCanvas* Canvas() { return lobby::FriendsCanvas::instance; }
  std::vector<std::string> RowNames() {
    std::vector<std::string> names;
    for (auto* o : Canvas()->FriendRows()) names.push_back(o->name);
    return names;
  }
  bool Shown(platform::GameObject* o) { return o && o->activeInHierarchy(); }
  double Now() { return platform::MicrosToSeconds(engine->clock().gameTime()); }
  void Type(const std::string& text) { Canvas()->idInput->SetText(text); }
};

struct FriendsWindowInLanguage : FriendsWindowTest, ::testing::WithParamInterface<const char*> {};

TEST_P(FriendsWindowInLanguage, RowsStandOnlineThenPlayingThenOthersWithThePresenceOfTheirStatus) {
  language = GetParam();
  const bool en = language == std::string("en");
  Start();
  json list = json::array({Entry(101, "Ali", 1), Entry(102, "Sara", 2), Entry(103, "Reza", 3), Entry(104, "Nima", 4),
                           Entry(105, "Mahsa", 2), Entry(106, "Omid", 7), Entry(107, "Zahra", 0), Entry(108, "Kian", 9),
                           Entry(109, "Leila", 5), Entry(110, "Asker", 2, 4, 77), Entry(111, "Gone", 2, 2)});
  Open(list);
  // Online in the reverse of list order, then playing (any status above 2) likewise, then the rest.
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"SelectFriend_105", "SelectFriend_102", "SelectFriend_109",
                                                  "SelectFriend_108", "SelectFriend_106", "SelectFriend_104",
                                                  "SelectFriend_103", "SelectFriend_101", "SelectFriend_107"}));
  using Mark = lobby::FriendUIItem::Mark;
  const std::string playingIn = en ? "Playing online in " : "در حال بازی آنلاین در ";
  struct Case {
    int user;
    std::string text;
    Mark mark;
    bool selectable;
  } cases[] = {
      {101, en ? "Offline" : "آفلاین", Mark::Offline, false},
      {102, en ? "Online" : "آنلاین", Mark::Available, true},
      {103, en ? "Playing offline" : "در حال بازی آفلاین", Mark::Playing, false},
      {104, playingIn + Isolated(en ? "Shiraz" : "شیراز"), Mark::Playing, false},
      {109, playingIn + Isolated(en ? "Hormoz" : "هرمز"), Mark::Playing, false},
      {106, playingIn + Isolated(en ? "Rasht" : "رشت"), Mark::Playing, false},
      {107, "", Mark::None, false},
      {108, "", Mark::None, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    platform::GameObject* row = Find("SelectFriend_" + std::to_string(c.user));
    ASSERT_TRUE(row);
    auto* item = row->GetComponent<lobby::FriendUIItem>();
    EXPECT_EQ(item->descText->text, c.text);
    EXPECT_EQ(item->available->activeSelf(), c.mark == Mark::Available);
    EXPECT_EQ(item->playing->activeSelf(), c.mark == Mark::Playing);
    EXPECT_EQ(item->offline->activeSelf(), c.mark == Mark::Offline);
    EXPECT_EQ(item->button->interactable, c.selectable);
  }
  // Name lines: the alias in its own direction, the number in the build's digits.
  auto* sara = Find("SelectFriend_102")->GetComponent<lobby::FriendUIItem>();
  EXPECT_EQ(sara->aliasAndUserID->text, Isolated("Sara") + (en ? " #102" : " #۱۰۲"));
  // A Latin alias still starts on the layout's side in the Persian build.
  EXPECT_EQ(sara->aliasAndUserID->direction, en ? platform::TextDirection::Auto : platform::TextDirection::RightToLeft);
  EXPECT_EQ(Canvas()->aliasText->text, "Mina");
  Frames(1);
  EXPECT_EQ(Canvas()->userIDText->text, en ? "#12" : "#۱۲");
  // The waiting request is a request row; another state is not shown at all.
  ASSERT_EQ(Canvas()->RequestRows().size(), 1u);
  EXPECT_TRUE(Find("AcceptFriendship_77"));
  EXPECT_EQ(Find("FriendRequest_77")->GetComponent<lobby::FriendRequestItem>()->aliasAndUserID->text,
            Isolated("Asker") + (en ? " #110" : " #۱۱۰"));
  EXPECT_FALSE(Find("SelectFriend_111"));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, FriendsWindowInLanguage, ::testing::Values("en", "fa"));

TEST_F(FriendsWindowTest, TheAddFriendPanelSendsOnlyAUserNumberAndSaysWhyARequestWentNowhere) {
  Start();
  Open(json::array());
  const std::string notANumber = "Type a user number, digits only.";
  struct Case {
    std::string typed;
    std::string asks;  // the number the back end is asked for; empty: nothing asked
    int answer;        // the back end's code (0: no answer at all)
    std::string error; // shown under the input; empty for a success
  } cases[] = {
      {"66", "66", 200, ""},        {"#66", "66", 200, ""},  {"##6#6", "66", 200, ""}, {" 66 ", "66", 200, ""},
      {"#۶۶", "66", 200, ""},       {"٦٦", "66", 200, ""},
      {"66", "66", 409, "You are friends already, or a request is waiting."},
      {"66", "66", 404, "No player has this number."},
      {"12", "12", 400, "That is your own number."},
      {"66", "66", 0, "The request could not be sent. Try again."},
      {"6a6", "", 0, notANumber},   {"", "", 0, notANumber},  {"#", "", 0, notANumber}, {"-66", "", 0, notANumber},
      {"0", "", 0, notANumber},     {"99999999999", "", 0, notANumber}, {"۶a", "", 0, notANumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed \"" + c.typed + "\" answered " + std::to_string(c.answer));
    const bool accepted = c.answer == 200;
    {
      std::lock_guard lock(mu);
      asked.clear();
      requestReply = accepted      ? CannedReply{200, R"({"code":200,"data":{"FriendshipId":31},"description":"OK"})"}
                     : c.answer    ? CannedReply{c.answer, json{{"code", c.answer}, {"data", ""}, {"description", "no"}}.dump()}
                                   : CannedReply{500, "not json"};
    }
    logLines.clear();
    size_t pushesBefore = push->Sent("send").size();
    ASSERT_TRUE(Press("ShowAddFriendPanel"));
    // Every opening starts empty, whatever the last request left in the field.
    EXPECT_EQ(Canvas()->idInput->text, "");
    EXPECT_EQ(Canvas()->addFriendError->text, "");
    EXPECT_TRUE(Shown(Canvas()->mainPanel));
    Type(c.typed);
    ASSERT_TRUE(Press("SendFriendRequest"));
    EXPECT_EQ(block->isBlocking(), !c.asks.empty());
    if (!c.asks.empty()) {
      ASSERT_TRUE(Until([&] { return Logged("Sent friend request") || Logged("Failed to send friend request"); }));
    }
    EXPECT_EQ(Asked(), c.asks.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asks});
    EXPECT_EQ(Logged("Sent friend request"), accepted);
    EXPECT_EQ(Logged("Failed to send friend request"), !accepted);
    EXPECT_EQ(Shown(Canvas()->sentSuccessPanel), accepted);
    EXPECT_EQ(Shown(Canvas()->mainPanel), !accepted);
    auto pushes = push->Sent("send");
    ASSERT_EQ(pushes.size(), pushesBefore + (accepted ? 1 : 0));
    if (accepted) {
      EXPECT_EQ(pushes.back()["data"]["type"], "friendRequest");
      EXPECT_EQ(pushes.back()["data"]["receiver"], "66");
      EXPECT_EQ(pushes.back()["data"]["friendshipID"], "31");
      // Two seconds after the press the panel closes on its normal face and input is free again.
      Seconds(2.1);
      EXPECT_FALSE(block->isBlocking());
      EXPECT_FALSE(Shown(Canvas()->addFriendPanel));
      EXPECT_FALSE(Canvas()->sentSuccessPanel->activeSelf());
      EXPECT_TRUE(Canvas()->mainPanel->activeSelf());
    } else {
      // Nothing went anywhere: the panel stays with the typed text and says why, input is free.
      EXPECT_FALSE(block->isBlocking());
      Seconds(2.1);
      EXPECT_TRUE(Shown(Canvas()->addFriendPanel));
      EXPECT_EQ(Canvas()->idInput->text, c.typed);
      EXPECT_EQ(Canvas()->addFriendError->text, c.error);
      ASSERT_TRUE(Press("HideAddFriendPanel"));
    }
  }
}

TEST_F(FriendsWindowTest, ASentRequestKeepsInputBlockedForTwoSecondsWhenItsAnswerIsLate) {
  Start();
  Open(json::array());
  {
    std::lock_guard lock(mu);
    requestReply = {200, R"({"code":200,"data":{"FriendshipId":31},"description":"OK"})", /*hold=*/true};
  }
  ASSERT_TRUE(Press("ShowAddFriendPanel"));
  Type("66");
  double pressed = Now();
  ASSERT_TRUE(Press("SendFriendRequest"));
  Seconds(1.9);
  EXPECT_TRUE(block->isBlocking());
  EXPECT_TRUE(Shown(Canvas()->addFriendPanel));
  Seconds(0.1);
  EXPECT_NEAR(Now() - pressed, 2.0, 1e-6);
  EXPECT_FALSE(block->isBlocking());
  EXPECT_FALSE(Shown(Canvas()->addFriendPanel));
  // The held success arrives after the panel closed: the success face stays until a reset.
  web->Release();
  ASSERT_TRUE(Until([&] { return Logged("Sent friend request"); }));
  EXPECT_TRUE(Canvas()->sentSuccessPanel->activeSelf());
  EXPECT_FALSE(Canvas()->mainPanel->activeSelf());
  ASSERT_TRUE(Press("ShowAddFriendPanel"));
  EXPECT_TRUE(Shown(Canvas()->sentSuccessPanel));
  Canvas()->ResetPage();
  EXPECT_TRUE(Canvas()->mainPanel->activeSelf());
  EXPECT_FALSE(Canvas()->sentSuccessPanel->activeSelf());
  EXPECT_EQ(Canvas()->idInput->text, "");
}

TEST_F(FriendsWindowTest, RequestRowsAreAcceptedOrDeclinedAndAFailedAnswerLeavesTheRow) {
  Start();
  json waiting = json::array({Entry(101, "Ali", 2), Entry(201, "Bita", 2, 4, 41), Entry(202, "Dara", 1, 4, 42)});
  struct Case {
    std::string button;
    bool ok;
    std::string answer;  // what the back end is asked
    std::string log;
    bool rowGone;
  } cases[] = {
      {"AcceptFriendship_41", false, "41:1", "Failed to accept friend request", false},
      {"AcceptFriendship_41", true, "41:1", "Accepted friend request", true},
      {"DeclineFriendship_42", false, "42:2", "Failed to decline friend request", false},
      {"DeclineFriendship_42", true, "42:2", "Declined friend request", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button + (c.ok ? " ok" : " refused"));
    Open(waiting);
    {
      std::lock_guard lock(mu);
      answered.clear();
      respondReply = c.ok ? CannedReply{200, R"({"code":200,"data":"OK","description":"OK"})"}
                          : CannedReply{409, R"({"code":409,"data":"","description":"already answered"})"};
    }
    // After an accept the back end lists the new friend and the other request.
    SetFriends(json::array({Entry(101, "Ali", 2), Entry(201, "Bita", 2), Entry(202, "Dara", 1, 4, 42)}));
    logLines.clear();
    int fetches = Fetches();
    ASSERT_TRUE(Press(c.button));
    ASSERT_TRUE(Until([&] { return Logged(c.log); }));
    Frames(2);
    EXPECT_EQ(Answered(), std::vector<std::string>{c.answer});
    std::string row = "FriendRequest_" + c.answer.substr(0, 2);
    if (c.button.starts_with("Accept") && c.ok) {
      // The window starts over and shows the new friend.
      ASSERT_TRUE(Until([&] { return Fetches() > fetches && Find("SelectFriend_201"); }));
      Frames(2);
      EXPECT_FALSE(Find(row));
      EXPECT_EQ(Canvas()->RequestRows().size(), 1u);
    } else {
      EXPECT_EQ(Fetches(), fetches);
      EXPECT_EQ(Find(row) == nullptr, c.rowGone);
      if (!c.rowGone) {
        EXPECT_TRUE(Find(c.button)->GetComponent<platform::Button>()->interactable);
      }
      // The requests section and the badge stay until the window is reset.
      EXPECT_TRUE(Shown(Canvas()->requestsPanel));
      EXPECT_TRUE(Canvas()->isBadgeShown());
    }
    ASSERT_TRUE(Press("HideFriends"));
    Frames(30);
  }
  // Declining the last request leaves the section and the badge until the next reset.
  Open(json::array({Entry(202, "Dara", 1, 4, 42)}));
  ASSERT_TRUE(Press("DeclineFriendship_42"));
  ASSERT_TRUE(Until([&] { return Canvas()->RequestRows().empty(); }));
  EXPECT_TRUE(Shown(Canvas()->requestsPanel));
  EXPECT_TRUE(Canvas()->isBadgeShown());
  SetFriends(json::array());
  Canvas()->ResetPage();
  EXPECT_FALSE(Canvas()->isBadgeShown());
  EXPECT_FALSE(Shown(Canvas()->requestsPanel));
}

TEST_F(FriendsWindowTest, TheBadgeSaysRequestsWaitFromTheConnectionOnAndNothingShowsWithoutAList) {
  struct Case {
    json atConnection;
    bool badge;
  } cases[] = {
      {json::array({Entry(101, "Ali", 2), Entry(201, "Bita", 2, 4, 41)}), true},
      {json::array({Entry(101, "Ali", 2)}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atConnection.dump());
    Start(c.atConnection);
    EXPECT_EQ(Canvas()->isBadgeShown(), c.badge);
    EXPECT_TRUE(Shown(Find("FriendsBadge")) == c.badge);
    EXPECT_FALSE(WindowUp("FriendsCanvas"));
    TearDown();
    SetUp();
  }
  Start();
  EXPECT_FALSE(Canvas()->isBadgeShown());
  Open(json::array({Entry(201, "Bita", 2, 4, 41)}));
  EXPECT_TRUE(Canvas()->isBadgeShown());
  // No list: the window opens empty, without a badge.
  {
    std::lock_guard lock(mu);
    friendsReply = {500, "{}"};
  }
  int before = Fetches();
  Canvas()->ResetPage();
  ASSERT_TRUE(Until([&] { return Fetches() > before; }));
  Frames(30);
  EXPECT_TRUE(Canvas()->FriendRows().empty());
  EXPECT_TRUE(Canvas()->RequestRows().empty());
  EXPECT_FALSE(Canvas()->isBadgeShown());
}

TEST_F(FriendsWindowTest, OnlyAnOnlineFriendIsSelectedAndTheInviteButtonOpensTheirCityWindow) {
  Start();
  Open(json::array({Entry(101, "Ali", 1), Entry(102, "Sara", 2), Entry(105, "Mahsa", 2), Entry(104, "Nima", 4)}));
  auto state = [] { return platform::StateRegistry::Get().Collect(); };
  EXPECT_TRUE(state().contains("isPushReady"));
  EXPECT_TRUE(state().contains("shouldReceivePlayRequest"));
  EXPECT_EQ(state()["selectedFriendID"], 0);
  EXPECT_FALSE(Press("PlayWithFriend"));
  EXPECT_FALSE(Press("SelectFriend_101"));  // offline
  EXPECT_FALSE(Press("SelectFriend_104"));  // playing
  EXPECT_EQ(state()["selectedFriendID"], 0);
  auto glow = [&](int user) { return Find("SelectFriend_" + std::to_string(user))->GetComponent<lobby::FriendUIItem>()->glow->activeSelf(); };
  ASSERT_TRUE(Press("SelectFriend_102"));
  EXPECT_TRUE(glow(102));
  ASSERT_TRUE(Press("SelectFriend_105"));
  EXPECT_FALSE(glow(102));
  EXPECT_TRUE(glow(105));
  EXPECT_EQ(state()["selectedFriendID"], 105);
  std::vector<int32_t> invited;
  auto wired = Canvas()->links.playWithFriend;
  Canvas()->links.playWithFriend = [&](int32_t id) { invited.push_back(id); };
  ASSERT_TRUE(Press("PlayWithFriend"));
  EXPECT_EQ(invited, std::vector<int32_t>{105});
  // The menu's own wiring: the friends window gives way to the friend's city window.
  Canvas()->links.playWithFriend = wired;
  ASSERT_TRUE(Press("PlayWithFriend"));
  Frames(30);
  EXPECT_EQ(Window(), lobby::SelectCityFriends);
  EXPECT_FALSE(WindowUp("FriendsCanvas"));
  EXPECT_TRUE(Dimmed());
  // The choice is kept, but the invite button waits for a new selection after a reset.
  Open(json::array({Entry(102, "Sara", 2)}));
  EXPECT_EQ(state()["selectedFriendID"], 105);
  EXPECT_FALSE(Canvas()->playWithFriendsButton->interactable);
  // The back key closes the window and its rows go with it.
  EXPECT_EQ(Window(), lobby::Friends);
  Back();
  Frames(30);
  EXPECT_EQ(Window(), lobby::Nothing);
  EXPECT_FALSE(WindowUp("FriendsCanvas"));
  EXPECT_TRUE(Canvas()->FriendRows().empty());
  EXPECT_FALSE(Dimmed());
}

}  // namespace
}  // namespace menu_test
