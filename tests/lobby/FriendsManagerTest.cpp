// The friends manager as the push client on the real engine: a scripted push channel and a
// loopback web back end. Token registration against the back end's push id, the dispatch of
// received messages (types, the invitation switch, numbers that cannot be read), answers to an
// invitation that was given up, and the acknowledgement of every message.
#include "LoopbackHttp.h"
#include "MenuFixture.h"
#include "ScriptedPush.h"
#include "lobby/FriendsManager.h"

namespace menu_test {
namespace {

using nlohmann::json;
using testing_support::CannedReply;
using testing_support::LoopbackHttp;
using testing_support::SeenRequest;

// The loopback server runs the reply handler apart from the test's own thread, so setIds is filled
// and read under seenMutex. The default replies let a delivered token be stored and the manager
// become ready.
struct FriendsManagerTest : MenuFixture {
  std::unique_ptr<LoopbackHttp> web;
  // Borrowed: the manager receives ownership of the transport through the factory in SetUp, so
  // this stays null until that factory first runs.
  ScriptedPush* push = nullptr;
  CannedReply getPushId{200, R"({"code":503,"data":"","description":"none"})"};
  CannedReply setPushId{200, R"({"code":200,"data":""})"};
  std::vector<std::string> setIds;
  std::mutex seenMutex;

  void SetUp() override {
    MenuFixture::SetUp();
    // Requests are told apart by the end of their path. Whatever a test does not script gets HTTP
    // 200 with code 404 in the body, so unrelated fetches still receive an answer.
    web = std::make_unique<LoopbackHttp>([this](const SeenRequest& r) -> CannedReply {
      std::lock_guard lock(seenMutex);
      if (r.Path().ends_with("getfirebaseid")) return getPushId;
      if (r.Path().ends_with("setfirebaseid")) {
        setIds.push_back(r.Query("Firebaseid"));
        return setPushId;
      }
      return {200, R"({"code":404,"data":null})"};
    });
    pushTransports = [this] {
      auto t = std::make_unique<ScriptedPush>();
      // The raw pointer has to be taken before the move below empties t.
      push = t.get();
      return std::unique_ptr<backend::rooms::RoomTransport>(std::move(t));
    };
  }
  void TearDown() override {
    // The base fixture goes down first, while the server its engine was given still exists.
    MenuFixture::TearDown();
    web.reset();
  }
  lobby::FriendsManager* Start() {
    StartEngine(12, "Mina", 0, web->BaseAddress());
    auto* f = managers->AddComponent<lobby::FriendsManager>(pushTransports);
    EXPECT_TRUE(Until([&] { return push && push->opens == 1; }));
    return f;
  }
  // Runs n engine frames with at least a millisecond of real time after each, so work on other
  // threads can arrive. Tests use it to give something that must not happen the chance to happen.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      engine->Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(FriendsManagerTest, ConnectsToThePushChannelOfTheWebApisListener) {
  Start();
  EXPECT_EQ(push->endpoint.host, "127.0.0.1");
  EXPECT_EQ(push->endpoint.path, "/korvish/push");
  // rfind with position 0 tests for a prefix. The closing slash pins the whole port: without it,
  // port 808 would also match an address on 8080.
  EXPECT_EQ(web->BaseAddress().rfind("http://127.0.0.1:" + std::to_string(push->endpoint.port) + "/", 0), 0u);
  EXPECT_FALSE(push->endpoint.deviceId.empty());
}

TEST_F(FriendsManagerTest, ATokenIsRegisteredUnlessTheBackEndHoldsItAlready) {
  // "stores" means that a set request reached the back end, not that it succeeded: the last row
  // expects the request but no readiness. The fourth row scripts a failing set reply, so becoming
  // ready there shows that a matching id needs no set at all.
  struct Case {
    CannedReply get, set;
    bool stores;
    bool ready;
  } cases[] = {
      {{200, R"({"code":503,"data":"","description":"none"})"}, {200, R"({"code":200,"data":""})"}, true, true},
      {{200, R"({"code":200,"data":{"FirebaseId":"notset"}})"}, {200, R"({"code":200,"data":""})"}, true, true},
      {{200, R"({"code":200,"data":{"FirebaseId":"older"}})"}, {200, R"({"code":200,"data":""})"}, true, true},
      {{200, R"({"code":200,"data":{"FirebaseId":"tok-1"}})"}, {200, R"({"code":500,"data":""})"}, false, true},
      {{500, "{}"}, {200, R"({"code":200,"data":""})"}, false, false},
      {{200, R"({"code":503,"data":"","description":"none"})"}, {200, R"({"code":500,"data":""})"}, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n++);
    getPushId = c.get;
    setPushId = c.set;
    {
      std::lock_guard lock(seenMutex);
      setIds.clear();
    }
    auto* f = Start();
    push->Deliver({{"op", "token"}, {"token", "tok-1"}});
    if (c.ready) {
      EXPECT_TRUE(Until([&] { return f->isPushReady; }));
    } else {
      // There is no event to wait for when readiness must not come, so the frames run for at least
      // 300 ms before the flag is checked.
      Frames(300);
      EXPECT_FALSE(f->isPushReady);
    }
    std::lock_guard lock(seenMutex);
    EXPECT_EQ(setIds, c.stores ? std::vector<std::string>{"tok-1"} : std::vector<std::string>{});
    // Each case gets a new engine and server. The closing SetUp leaves a live fixture for the next
    // case, or for the TearDown that the test framework runs after the body.
    TearDown();
    SetUp();
  }
}

TEST_F(FriendsManagerTest, ReceivedMessagesAreDispatchedByTheirRules) {
  auto* f = Start();
  std::vector<std::string> shown;
  f->popUp.showFriendRequest = [&](int avatar, int user, int friendship, const std::string& alias) {
    shown.push_back("friend " + std::to_string(avatar) + " " + std::to_string(user) + " " +
                    std::to_string(friendship) + " " + alias);
  };
  bool popUpThere = true;
  // The returned bool tells the manager whether the invitation could be shown. On false the city
  // must stay as it was, which the loop checks through currentMap.
  f->popUp.showPlayRequest = [&](int avatar, int user, const std::string& alias, const std::string& city) {
    if (!popUpThere) return false;
    shown.push_back("play " + std::to_string(avatar) + " " + std::to_string(user) + " " + alias + " " + city);
    return true;
  };
  // Takes the message by value, so changing one field leaves the shared friendReq and play
  // untouched for the other rows.
  auto with = [](json d, const char* key, const char* value) {
    d[key] = value;
    return d;
  };
  json friendReq = {{"type", "friendRequest"}, {"userID", "66"}, {"avatarID", "3"}, {"friendshipID", "9"}, {"alias", "Ali"}};
  json play = {{"type", "playRequest"}, {"userID", "66"}, {"avatarID", "3"}, {"alias", "Ali"}, {"cityID", "2"}};
  struct Case {
    json data;
    bool allowInvitations;
    std::vector<std::string> shown;
    bool popUpThere = true;
  } cases[] = {
      {friendReq, true, {"friend 3 66 9 Ali"}},
      {play, true, {"play 3 66 Ali 2"}},
      {play, false, {}},
      // Allowed, but no pop-up to show it (the menu's scene is not open): dropped, city and all.
      {play, true, {}, false},
      {with(friendReq, "friendshipID", "nine"), true, {}},
      {with(play, "userID", "6x6"), true, {}},
      {with(play, "type", "chat"), true, {}},
      {{{"userID", "66"}}, true, {}},
      // An answer nobody waits for changes nothing.
      {{{"type", "playResponse"}, {"userID", "66"}, {"avatarID", "3"}, {"alias", "Ali"}, {"response", "True"}}, true, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    shown.clear();
    f->shouldReceivePlayRequest = c.allowInvitations;
    popUpThere = c.popUpThere;
    // Starts from a city other than the invitation's "2", so both a change and the lack of one can
    // be seen.
    lobby::CityManager::instance->currentMap = "4";
    std::string id = "m" + std::to_string(++n);
    push->Deliver({{"op", "message"}, {"messageId", id}, {"data", c.data}});
    // Dropped and unreadable messages must be acknowledged too. The id is new for each case, so an
    // earlier acknowledgement cannot end the wait, and its arrival is taken as the sign that
    // dispatch is over.
    ASSERT_TRUE(Until([&] { return !push->Sent("ack").empty() && push->Sent("ack").back()["messageId"] == id; }));
    EXPECT_EQ(shown, c.shown);
    // Only a shown invitation moves the map: "play 3 66 Ali 2" gives "2", while a friend request
    // also adds one line but starts differently and leaves "4".
    EXPECT_EQ(lobby::CityManager::instance->currentMap, c.shown.size() == 1 && c.shown[0].rfind("play", 0) == 0 ? "2" : "4");
    EXPECT_FALSE(f->receivedResponse);
  }
}

TEST_F(FriendsManagerTest, AnAnswerCountsOnlyFromTheInvitedFriendWhileWaiting) {
  auto* f = Start();
  push->Deliver({{"op", "token"}, {"token", "tok-1"}});
  ASSERT_TRUE(Until([&] { return f->isPushReady; }));
  // Builds a friend's reply as the push channel would deliver it, with every value inside data a
  // string, the user number included.
  auto answer = [](const std::string& from, const std::string& response) {
    return json{{"op", "message"},
                {"messageId", from + "_a"},
                {"data", {{"type", "playResponse"}, {"userID", from}, {"avatarID", "1"}, {"alias", "x"}, {"response", response}}}};
  };
  f->InviteFriend(66, "4");
  auto sends = push->Sent("send");
  ASSERT_EQ(sends.size(), 1u);
  // userID names the sender, while the friend's number appears as both receiver and
  // receiverUserID.
  EXPECT_EQ(sends[0]["data"], json({{"receiver", "66"}, {"type", "playRequest"}, {"userID", "12"}, {"alias", "Mina"},
                                    {"avatarID", "7"}, {"cityID", "4"}, {"receiverUserID", "66"}}));
  // Only the sender's number and the underscore at the start of the message id are fixed here; the
  // rest is left open.
  EXPECT_EQ(sends[0]["messageId"].get<std::string>().rfind("12_", 0), 0u);
  push->Deliver(answer("67", "True"));  // someone else
  Frames(5);
  EXPECT_FALSE(f->receivedResponse);
  // The odd capitals check that an answer counts however its response is spelled in upper and
  // lower case.
  push->Deliver(answer("66", "tRUE"));
  ASSERT_TRUE(Until([&] { return f->receivedResponse; }));
  // After giving up, a late answer is ignored.
  f->InviteFriend(66, "4");
  f->ForgetInvitation();
  push->Deliver(answer("66", "False"));
  Frames(5);
  // The flag was true after the first answer, so false here also shows that the earlier result was
  // cleared by the new invitation or by giving it up.
  EXPECT_FALSE(f->receivedResponse);
}

TEST_F(FriendsManagerTest, AnsweringAnInvitationSendsTheAnswer) {
  auto* f = Start();
  push->Deliver({{"op", "token"}, {"token", "tok-1"}});
  ASSERT_TRUE(Until([&] { return f->isPushReady; }));
  f->DeclinePlayRequest(66);
  auto sends = push->Sent("send");
  ASSERT_EQ(sends.size(), 1u);
  // Unlike an invitation, the answer carries no cityID, and the refusal travels as the string
  // "False".
  EXPECT_EQ(sends[0]["data"], json({{"receiver", "66"}, {"type", "playResponse"}, {"userID", "12"}, {"alias", "Mina"},
                                    {"avatarID", "7"}, {"response", "False"}, {"receiverUserID", "66"}}));
}

TEST_F(FriendsManagerTest, AFriendRequestIsAnnouncedWithTheNumberTheBackEndGaveIt) {
  auto* f = Start();
  push->Deliver({{"op", "token"}, {"token", "tok-1"}});
  ASSERT_TRUE(Until([&] { return f->isPushReady; }));
  f->SendFriendRequestByPush(66, 0);  // no number: nothing to announce
  f->SendFriendRequestByPush(66, 31);
  auto sends = push->Sent("send");
  // A single message proves that the call with friendship number 0 sent nothing, so the entry
  // compared below belongs to the call with 31.
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0]["data"], json({{"receiver", "66"}, {"type", "friendRequest"}, {"userID", "12"}, {"alias", "Mina"},
                                    {"avatarID", "7"}, {"friendshipID", "31"}, {"receiverUserID", "66"}}));
}

}  // namespace
}  // namespace menu_test
