// Friends and invitations between two headless games and a real korvish-server on loopback,
// driven through the automation channel: a friend request by user number accepted through the
// pop-up, an invitation accepted into a whole online match with the inviter White, an invitation
// refused (the inviter is told), one left unanswered for 20 seconds (the inviter is told, the
// friend's pop-up closes), one that arrives while the friend searches a random match (dropped),
// one that arrives in the shop or a local match (dropped, the chosen city kept), one that the
// inviter gives up (the friend's pop-up closes), and one that arrives after the friend has played
// a match (shown).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/ServerEndToEnd.h"
#include "tests/e2e/online/OnlinePlayers.h"

using nlohmann::json;
using online_e2e::Both;
using online_e2e::Player;
using online_e2e::RoomStateOf;
using online_e2e::Turn;
using korvish::test::ServerProcess;
using online_e2e::BecomeFriends;
using online_e2e::Ready;
using online_e2e::Tapped;
using online_e2e::UntilVisible;
using online_e2e::UserOf;
using online_e2e::Visible;

namespace {

bool InScene(const json& s, const char* scene) { return s.value("scenes", json::array()) == json::array({scene}); }

struct InvitationEndToEnd : korvish::test::ServerEndToEnd {
  // `from` opens the friends window, picks `to` and sends an invitation to the city `city`.
  static void Invite(Player& from, Player& to, const std::string& city) {
    int toUser = UserOf(to);
    ASSERT_TRUE(Tapped(from, "ShowFriends"));
    ASSERT_TRUE(UntilVisible(from, "SelectFriend_" + std::to_string(toUser)));
    ASSERT_TRUE(Tapped(from, "SelectFriend_" + std::to_string(toUser)));
    ASSERT_TRUE(Tapped(from, "PlayWithFriend"));
    json s = from.Until([](const json& st) { return st.value("otherPlayerCoinCount", 0) > 0; }, 10);
    ASSERT_TRUE(s.value("selectCityFriendsOpen", false)) << s.dump();
    ASSERT_TRUE(Tapped(from, "SelectCity_" + city));
    ASSERT_TRUE(Tapped(from, "SendRequest"));
    s = from.State();
    ASSERT_EQ(s.value("currentStartWindow", ""), "BackNotAllowed") << s.dump();
  }
  static json UntilInvited(Player& p) {
    json s = p.Until([](const json& st) { return st.value("popUpPanel", "") == "playRequest"; }, 10);
    EXPECT_EQ(s.value("popUpPanel", ""), "playRequest") << s.dump();
    return s;
  }
};

TEST_F(InvitationEndToEnd, AFriendRequestByNumberAcceptedThroughThePopUp) {
  Player a(server->port), b(server->port);
  Ready(a, b);
  BecomeFriends(a, b);
  // Each now lists the other as a friend.
  for (auto [p, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    ASSERT_TRUE(Tapped(*p, "ShowFriends"));
    EXPECT_TRUE(UntilVisible(*p, "SelectFriend_" + std::to_string(UserOf(*other))))
        << p->game.Ask({{"op", "find"}, {"path", "SelectFriend_" + std::to_string(UserOf(*other))}}).dump();
  }
}

TEST_F(InvitationEndToEnd, AnAcceptedInvitationIsAWholeOnlineMatchWithTheInviterWhite) {
  Player a(server->port), b(server->port);
  Ready(a, b);
  BecomeFriends(a, b);
  Invite(a, b, "4");
  UntilInvited(b);
  ASSERT_TRUE(Tapped(b, "AcceptPlayRequest"));
  ASSERT_TRUE(Both(a, b, [](const json& x, const json& y) {
    return x.value("playerTurn", "") == "White" && y.value("playerTurn", "") == "White" &&
           x.value("isTouchAllowed", false) && InScene(x, "GameScene") && InScene(y, "GameScene");
  }, 30)) << a.State().dump() << "\n" << b.State().dump();
  json sa = a.State(), sb = b.State();
  EXPECT_EQ(sa["thisTurnColor"], "White");
  EXPECT_EQ(sb["thisTurnColor"], "Black");
  for (const json& s : {sa, sb}) {
    EXPECT_EQ(s["mode"], "Online") << s.dump();
    EXPECT_TRUE(s.value("isThisFriendsMatch", false)) << s.dump();
    EXPECT_EQ(s["currentMap"], "4");
  }
  EXPECT_EQ(sa["otherPlayerUserID"], sb["userID"]);
  EXPECT_EQ(sb["otherPlayerUserID"], sa["userID"]);
  EXPECT_EQ(sa["thisTurnMatchId"], sb["thisTurnMatchId"]);

  PlayOnToWhitesFive(a, b, 0);
}

TEST_F(InvitationEndToEnd, ARefusedInvitationTakesTheInviterBackToTheMenu) {
  Player a(server->port), b(server->port);
  Ready(a, b);
  BecomeFriends(a, b);
  Invite(a, b, "4");
  ASSERT_EQ(RoomStateOf(a.Until([](const json& s) { return RoomStateOf(s) == "InRoom"; }, 5)), "InRoom");
  UntilInvited(b);
  ASSERT_TRUE(Tapped(b, "DeclinePlayRequest"));
  json sa = a.Until([](const json& s) {
    return s.value("currentStartWindow", "") == "Nothing" && !s.value("selectCityFriendsOpen", true) &&
           RoomStateOf(s) == "Lobby";
  }, 10);
  EXPECT_EQ(sa.value("currentStartWindow", ""), "Nothing") << sa.dump();
  EXPECT_EQ(RoomStateOf(sa), "Lobby") << sa.dump();
  EXPECT_TRUE(sa.value("shouldReceivePlayRequest", false));
  EXPECT_NE(sa.value("toast", "").find("declined"), std::string::npos) << sa.dump();
  json sb = b.State();
  EXPECT_FALSE(sb.value("popUpOpen", true));
  EXPECT_EQ(sb.value("currentStartWindow", ""), "Nothing");
  EXPECT_EQ(RoomStateOf(sb), "Lobby");
}

TEST_F(InvitationEndToEnd, AnInvitationLeftUnansweredIsCancelledAfterTwentySeconds) {
  Player a(server->port), b(server->port);
  Ready(a, b);
  BecomeFriends(a, b);
  Invite(a, b, "4");
  UntilInvited(b);
  // The inviter's 20 seconds: still waiting at 18, back in the menu soon after 20.
  a.Advance(18);
  json sa = a.State();
  EXPECT_EQ(sa.value("currentStartWindow", ""), "BackNotAllowed") << sa.dump();
  EXPECT_EQ(RoomStateOf(sa), "InRoom") << sa.dump();
  sa = a.Until([](const json& s) { return s.value("currentStartWindow", "") == "Nothing" && RoomStateOf(s) == "Lobby"; }, 5);
  EXPECT_EQ(sa.value("currentStartWindow", ""), "Nothing") << sa.dump();
  EXPECT_FALSE(sa.value("selectCityFriendsOpen", true));
  EXPECT_NE(sa.value("toast", "").find("did not answer"), std::string::npos) << sa.dump();
  // The inviter gave up, which withdraws the invitation on the friend's screen.
  json sb = b.Until([](const json& s) { return !s.value("popUpOpen", true); }, 5);
  EXPECT_FALSE(sb.value("popUpOpen", true)) << sb.dump();
  EXPECT_NE(sb.value("toast", "").find("withdrew"), std::string::npos) << sb.dump();
  EXPECT_EQ(sb.value("currentStartWindow", ""), "Nothing");
}

TEST_F(InvitationEndToEnd, AnInvitationToAPlayerSearchingARandomMatchIsDropped) {
  Player a(server->port), b(server->port);
  Ready(a, b);
  BecomeFriends(a, b);
  b.Search("4");
  int before = b.State().value("pushMessagesReceived", -1);
  Invite(a, b, "4");
  json sb = b.Until([&](const json& s) { return s.value("pushMessagesReceived", 0) > before; }, 5);
  ASSERT_GT(sb.value("pushMessagesReceived", 0), before) << sb.dump();
  b.Advance(0.5);
  sb = b.State();
  EXPECT_FALSE(sb.value("popUpOpen", true)) << sb.dump();
  EXPECT_EQ(sb.value("currentStartWindow", ""), "Searching");
  EXPECT_FALSE(sb.value("isThisFriendsMatch", true));
}

namespace {
bool HasScene(const json& s, const char* scene) {
  const json scenes = s.value("scenes", json::array());
  return std::find(scenes.begin(), scenes.end(), scene) != scenes.end();
}
}  // namespace

// Neither the shop nor a local match (from its loading screen on) has the invitation pop-up:
// an invitation that arrives there is dropped and leaves the city the player chose alone.
TEST_F(InvitationEndToEnd, AnInvitationInTheShopOrALocalMatchIsDroppedAndLeavesTheChosenCityAlone) {
  Player a(server->port), b(server->port);
  Ready(a, b);
  BecomeFriends(a, b);
  // The invited player chooses Rasht in the city window, closes it and opens the shop; the
  // invitations are to Shiraz (both players can pay for only these two).
  ASSERT_TRUE(Tapped(b, "ShowSelectCity"));
  ASSERT_TRUE(Tapped(b, "SelectCity_4"));
  b.game.Ask({{"op", "key"}, {"key", "back"}});
  json sb = b.Until([](const json& s) { return s.value("currentStartWindow", "") == "Nothing"; }, 3);
  ASSERT_EQ(sb.value("currentMap", ""), "4") << sb.dump();
  ASSERT_TRUE(Tapped(b, "LoadShopPage"));
  sb = b.Until([](const json& s) {
    return HasScene(s, "ShopScene") && !HasScene(s, "StartScene") && !s.value("isTransitioning", true);
  }, 10);
  ASSERT_TRUE(HasScene(sb, "ShopScene")) << sb.dump();
  EXPECT_FALSE(sb.value("shouldReceivePlayRequest", true));
  int before = sb.value("pushMessagesReceived", -1);
  Invite(a, b, "1");
  // Both move on: the inviter sends once its friend room is made.
  ASSERT_TRUE(Both(a, b, [&](const json&, const json& y) { return y.value("pushMessagesReceived", 0) > before; }, 5))
      << a.State().dump();
  sb = b.State();
  EXPECT_EQ(sb.value("currentMap", ""), "4") << sb.dump();
  EXPECT_FALSE(sb.value("popUpOpen", false));
  // Back in the menu invitations are welcome again; the dropped one does not come back.
  b.game.Ask({{"op", "key"}, {"key", "back"}});
  sb = b.Until([](const json& s) {
    return HasScene(s, "StartScene") && !s.value("isTransitioning", true) && s.value("currentStartWindow", "") == "Nothing";
  }, 10);
  ASSERT_TRUE(HasScene(sb, "StartScene")) << sb.dump();
  b.Advance(1);
  sb = b.State();
  EXPECT_TRUE(sb.value("shouldReceivePlayRequest", false));
  EXPECT_FALSE(sb.value("popUpOpen", true));
  EXPECT_EQ(sb.value("currentMap", ""), "4");
  // The inviter, unanswered, is back in the menu after its 20 seconds.
  json sa = a.Until([](const json& s) { return s.value("currentStartWindow", "") == "Nothing" && RoomStateOf(s) == "Lobby"; }, 25);
  ASSERT_EQ(sa.value("currentStartWindow", ""), "Nothing") << sa.dump();
  a.Advance(1);  // the dimming layer fades out

  // A local match for two on one device in Esfehan: invitations are off from its loading screen on.
  // The inviter picks the friend while it is still in the menu (a player in a match is not
  // offered), and sends once the friend's match is loading.
  ASSERT_TRUE(Tapped(a, "ShowFriends"));
  ASSERT_TRUE(UntilVisible(a, "SelectFriend_" + std::to_string(UserOf(b))));
  ASSERT_TRUE(Tapped(a, "SelectFriend_" + std::to_string(UserOf(b))));
  ASSERT_TRUE(Tapped(a, "PlayWithFriend"));
  ASSERT_TRUE(a.Until([](const json& st) { return st.value("otherPlayerCoinCount", 0) > 0; }, 10).value("selectCityFriendsOpen", false));
  ASSERT_TRUE(Tapped(b, "ShowOfflineMode"));
  ASSERT_TRUE(Tapped(b, "SelectMode_PvP"));
  ASSERT_TRUE(Tapped(b, "SelectCity_3"));
  ASSERT_TRUE(Tapped(b, "StartLocal"));
  sb = b.State();
  ASSERT_TRUE(HasScene(sb, "LoadingScene")) << sb.dump();
  EXPECT_FALSE(sb.value("shouldReceivePlayRequest", true));
  ASSERT_EQ(sb.value("currentMap", ""), "3");
  before = sb.value("pushMessagesReceived", -1);
  // Another city than the first invitation's: the same message in the same second of the wall
  // clock (message ids count seconds) would be held for a repeat.
  ASSERT_TRUE(Tapped(a, "SelectCity_4"));
  ASSERT_TRUE(Tapped(a, "SendRequest"));
  // Both move on: the inviter sends once its friend room is made.
  ASSERT_TRUE(Both(a, b, [&](const json&, const json& y) { return y.value("pushMessagesReceived", 0) > before; }, 5))
      << a.State().dump();
  sb = b.State();
  EXPECT_TRUE(HasScene(sb, "LoadingScene") || HasScene(sb, "GameScene")) << sb.dump();
  EXPECT_EQ(sb.value("currentMap", ""), "3") << sb.dump();
  EXPECT_FALSE(sb.value("popUpOpen", false));
  sb = b.Until([](const json& s) { return s.value("playerTurn", "NotSet") == "White" && s.value("isTouchAllowed", false); }, 15);
  EXPECT_EQ(sb.value("mode", ""), "LocalPVP") << sb.dump();
  EXPECT_EQ(sb.value("currentMap", ""), "3");
}

TEST_F(InvitationEndToEnd, AnInvitationTheInviterGivesUpClosesTheFriendsPopUp) {
  Player a(server->port), b(server->port);
  Ready(a, b);
  BecomeFriends(a, b);
  Invite(a, b, "4");
  UntilInvited(b);
  // The inviter closes the window while waiting: the invitation is given up, the room left.
  ASSERT_TRUE(Tapped(a, "HideSelectCityFriends"));
  json sa = a.Until([](const json& s) { return RoomStateOf(s) == "Lobby"; }, 5);
  ASSERT_EQ(RoomStateOf(sa), "Lobby") << sa.dump();
  // The friend is not left with an invitation that leads nowhere.
  json sb = b.Until([](const json& s) { return !s.value("popUpOpen", true); }, 5);
  EXPECT_FALSE(sb.value("popUpOpen", true)) << sb.dump();
  EXPECT_NE(sb.value("toast", "").find("withdrew"), std::string::npos) << sb.dump();
  EXPECT_EQ(sb.value("currentStartWindow", ""), "Nothing");
  EXPECT_FALSE(sb.value("isSearchingOpen", true));
  EXPECT_EQ(RoomStateOf(sb), "Lobby");
  sa = a.State();
  EXPECT_EQ(sa.value("currentStartWindow", ""), "Nothing");
  EXPECT_EQ(sa.value("toast", ""), "");  // giving up oneself needs no notice
}

TEST_F(InvitationEndToEnd, AnInvitationAfterAPlayedRandomMatchReachesThePopUp) {
  Player a(server->port), b(server->port);
  Ready(a, b);
  BecomeFriends(a, b);
  // B searches alone, gets the computer after 15 s, and leaves the match through its quit window.
  b.Search("4");
  json sb = b.Until([](const json& s) { return InScene(s, "GameScene") && s.value("isTouchAllowed", false); }, 40);
  ASSERT_TRUE(InScene(sb, "GameScene")) << sb.dump();
  b.game.Ask({{"op", "key"}, {"key", "back"}});
  b.Advance(0.5);
  ASSERT_TRUE(Tapped(b, "QuitGame"));
  sb = b.Until([](const json& s) {
    return RoomStateOf(s) == "Lobby" && s.value("currentStartWindow", "") == "Nothing" &&
           s.value("startContentAlpha", 0.0) >= 1.0;
  }, 30);
  ASSERT_EQ(sb.value("currentStartWindow", ""), "Nothing") << sb.dump();
  EXPECT_TRUE(sb.value("shouldReceivePlayRequest", false)) << sb.dump();
  Invite(a, b, "4");
  UntilInvited(b);
}

TEST_F(InvitationEndToEnd, AtAFirstStartTheFriendsButtonLightsWithinTwoSecondsOfTheMenu) {
  // The push channel opens once the device is registered, so the friends button does not wait
  // for a refused first connection to be tried again.
  Player a(server->port);
  a.ToMenu();
  json s = a.Until([](const json& st) { return st.value("isPushReady", false); }, 2);
  EXPECT_TRUE(s.value("isPushReady", false)) << s.dump();
  EXPECT_TRUE(UntilVisible(a, "ShowFriends", 1));
}

}  // namespace
