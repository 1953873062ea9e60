// The economy's screens on the real engine, headless on the virtual clock: the shop's prices and
// its coin check, the marble list's strip, the profile's figures and alias, the leaderboard's
// podium and rows, and the daily reward's chests and countdown. Back-end answers come from a
// loopback stand-in that says what each case needs.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "economy/AvatarManager.h"
#include "economy/DailyRewardManager.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "progression/BallsContainer.h"
#include "progression/DailyRewardCanvas.h"
#include "progression/LeaderboardCanvas.h"
#include "progression/LeaderboardItem.h"
#include "progression/LowCoinCanvas.h"
#include "progression/ProfileCanvas.h"
#include "progression/ShopBall.h"
#include "progression/ShopController.h"
#include "progression/ShopScene.h"
#include "shell/AliasCanvas.h"
#include "shell/LanguageFile.h"
#include "shell/StoredKeys.h"
#include "tests/backend/LoopbackHttp.h"
#include "tests/lobby/MenuFixture.h"

using namespace progression;
using testing_support::CannedReply;
using testing_support::LoopbackHttp;
using testing_support::SeenRequest;

namespace {

// Fixture that runs the menu and shop scenes against a local server. The server's handler notes
// each request path and then calls reply, so a test may replace reply after StartWith and it holds
// from the next request on. The mutex guards seen, which the handler fills while the test counts.
struct Screens : menu_test::MenuFixture {
  std::unique_ptr<LoopbackHttp> server;
  std::mutex seenMutex;
  std::vector<std::string> seen;  // request paths, in order
  std::function<CannedReply(const SeenRequest&)> reply = [](const SeenRequest&) {
    return CannedReply{200, R"({"code":200})"};
  };
  int backToMenu = 0;

  // Brings up the server, the engine and the player's state in that order: the engine needs the
  // server's address, and the player's fields are set after a frame has run with the new managers.
  // The shop scene is just registered here; OpenShop loads it. A test that calls this more than
  // once resets engine and server in between.
  void StartWith(std::vector<int32_t> owned, int current, int coins) {
    server = std::make_unique<LoopbackHttp>([this](const SeenRequest& r) {
      {
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.push_back(r.Path());
      }
      return reply(r);
    });
    StartEngine(12, "Mina", 0, server->BaseAddress());
    SetStored(shell::keys::kTutorial, 1);
    managers->AddComponent<economy::AvatarManager>();
    managers->AddComponent<economy::DailyRewardManager>();
    Frames(1);
    *user->unlockedAvatars = std::move(owned);
    // The sorted list is derived from unlockedAvatars and has to be rebuilt after that list is
    // replaced.
    user->unlockedAvatarsSorted = user->CreateSortedList();
    user->avatarID = current;
    user->currencyCount = coins;
    engine->scenes().Register("ShopScene", [this](platform::Scene& s) {
      ShopSceneCallbacks cb;
      // Counts requests to return to the menu instead of loading it, so a test can check that
      // leaving happens once.
      cb.loadStart = [this] { ++backToMenu; };
      cb.showAtOnce = true;
      BuildShopScene(s, cb);
    });
  }
  // Loading is asynchronous, so a few frames run before the check. A failed ASSERT here returns
  // from this helper only; the calling test carries on.
  void OpenShop() {
    engine->scenes().LoadSceneAsync("ShopScene");
    Frames(4);
    ASSERT_TRUE(ShopController::instance && ShopController::instance->isInitialized);
  }
  // Counts exact matches. Paths are recorded without a leading slash or the query, so both
  // leaderboard periods count under "leaderboard".
  int Seen(const std::string& path) {
    std::lock_guard<std::mutex> lock(seenMutex);
    return static_cast<int>(std::count(seen.begin(), seen.end(), path));
  }
  // Runs frames until the condition holds. It is tested before each frame, so one that is already
  // true costs no frame, and once more after the last, so the default allows 300 frames and 301
  // tests. A timeout returns false instead of hanging.
  bool Until(const std::function<bool()>& done, int frames = 300) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Frames(1);
    }
    return done();
  }
  // A missing object or text yields a marker string, so a failed comparison says what was wrong
  // and no null pointer is followed.
  std::string TextOf(const std::string& name) {
    platform::GameObject* o = Find(name);
    if (!o) return "<missing " + name + ">";
    auto* t = o->GetComponent<platform::Text>();
    return t ? t->text : "<no text>";
  }
  // Searches below one parent, since the shop's items and the chests repeat the same child names.
  std::string TextUnder(const std::string& parent, const std::string& child) {
    platform::GameObject* o = Find(parent);
    platform::GameObject* c = o ? o->FindDeep(child) : nullptr;
    auto* t = c ? c->GetComponent<platform::Text>() : nullptr;
    return t ? t->text : "<missing " + parent + "/" + child + ">";
  }
  bool Shown(const std::string& name) {
    platform::GameObject* o = Find(name);
    return o && o->activeInHierarchy();
  }
  bool Owns(int id) {
    for (int32_t d : *user->unlockedAvatars)
      if (d == id) return true;
    return false;
  }
};

TEST_F(Screens, ShopPricesFollowTheRarityAndOnlyWonDesignsAreNotOnSale) {
  StartWith({1, 2, 3}, 1, 340);
  struct Case {
    int rarity;
    int price;
  };
  // The five rarities run from 0 to 4. The values just outside, -1 and 5, must give price 0
  // instead of reading past the known ones.
  for (Case c : {Case{0, 200}, {1, 500}, {2, 1500}, {3, 8000}, {4, 25000}, {-1, 0}, {5, 0}})
    EXPECT_EQ(ShopController::PriceOf(static_cast<economy::Rarity>(c.rarity)), c.price) << c.rarity;
  OpenShop();
  int sold = 0;
  for (const economy::Avatar& a : economy::AvatarManager::instance->GetAllAvatars()) {
    platform::GameObject* ball = Find("ShopBall_" + std::to_string(a.id));
    // Designs that can only be won have no item in the shop and are left out of the count compared
    // with ballCount.
    if (a.onlyUnlockable) {
      EXPECT_FALSE(ball) << a.id;
      continue;
    }
    ++sold;
    ASSERT_TRUE(ball) << a.id;
    auto* b = ball->GetComponent<ShopBall>();
    EXPECT_EQ(b->price, ShopController::PriceOf(a.rarity)) << a.id;
    EXPECT_EQ(b->ballBackImage->color, RarityColor(a.rarity)) << a.id;
    // Owned designs show the owned look; the others their price and the buy control.
    bool owned = a.id <= 3;
    // The price tag and the owned look are opposites: exactly one of them is on for each item.
    EXPECT_EQ(b->priceTag->activeSelf(), !owned) << a.id;
    EXPECT_EQ(b->ballBack->activeSelf(), owned) << a.id;
    if (!owned) {
      EXPECT_EQ(TextUnder("ShopBall_" + std::to_string(a.id), "PriceText"), std::to_string(b->price));
    }
  }
  EXPECT_EQ(ShopController::instance->ballCount, sold);
  EXPECT_EQ(TextOf("CoinText"), "340");
}

TEST_F(Screens, ExactlyThePriceBuysAndOneCoinLessOpensTheLowCoinWindow) {
  struct Case {
    int coins;
    bool buys;
  };
  // Design 4 costs 200, so 200 coins leave 0 and 199 fall one short.
  for (Case c : {Case{200, true}, Case{199, false}}) {
    SCOPED_TRACE(c.coins);
    StartWith({1, 2, 3}, 1, c.coins);
    OpenShop();
    ASSERT_TRUE(Press("BuyItem_4"));
    if (c.buys) {
      // Confirmed by the back end, then the device takes the coins.
      EXPECT_EQ(ShopScene::instance->currentShopWindow, BackNotAllowed);
      // Ownership changes when the answer is handled; one more frame then lets the texts follow.
      ASSERT_TRUE(Until([&] { return Owns(4); }));
      Frames(1);
      EXPECT_EQ(user->currencyCount, 0);
      EXPECT_EQ(TextOf("CoinText"), "0");
      EXPECT_FALSE(Find("ShopBall_4")->GetComponent<ShopBall>()->priceTag->activeSelf());
      EXPECT_EQ(ShopScene::instance->currentShopWindow, Nothing);
      EXPECT_EQ(Seen("savedunlockedavatars"), 1);
      EXPECT_TRUE(Logged("bought marble successfully"));
      EXPECT_EQ(user->unlockedAvatarsSorted, (std::vector<int32_t>{1, 2, 3, 4}));
    } else {
      // No request: the coins are checked on the device.
      EXPECT_EQ(ShopScene::instance->currentShopWindow, LowCoin);
      // The window needs some frames to open before it counts as showing.
      Frames(30);
      EXPECT_TRUE(LowCoinCanvas::instance->isShowing());
      EXPECT_EQ(Seen("savedunlockedavatars"), 0);
      EXPECT_FALSE(Owns(4));
      EXPECT_EQ(user->currencyCount, 199);
      // The back key closes the notice first, then leaves the shop.
      Back();
      EXPECT_EQ(ShopScene::instance->currentShopWindow, Nothing);
      EXPECT_EQ(backToMenu, 0);
      Back();
      EXPECT_EQ(backToMenu, 1);
      Back();
      EXPECT_EQ(backToMenu, 1);  // on its way out the shop takes no second way out
    }
    // The next round uses the same fixture object, so what it gathered is cleared. Without this
    // the first round's purchase request would still be counted where the second expects 0.
    engine.reset();
    server.reset();
    logLines.clear();
    seen.clear();
    backToMenu = 0;
  }
}

TEST_F(Screens, ARefusedOrFailedPurchaseChangesNothingAndTheShopStaysUsable) {
  for (int status : {402, 403, 500}) {
    SCOPED_TRACE(status);
    StartWith({1, 2, 3}, 1, 900);
    // The status is captured by value because the function is kept in the fixture and outlives
    // this loop variable.
    reply = [status](const SeenRequest& r) {
      if (r.Path() == "savedunlockedavatars") return CannedReply{status, R"({"code":)" + std::to_string(status) + "}"};
      return CannedReply{200, R"({"code":200})"};
    };
    OpenShop();
    // Design 21 costs 500 and the player has 900, so the device's own check passes and the refusal
    // comes from the server.
    ASSERT_TRUE(Press("BuyItem_21"));
    EXPECT_EQ(ShopScene::instance->currentShopWindow, BackNotAllowed);
    Back();  // ignored while the purchase is being confirmed
    EXPECT_EQ(backToMenu, 0);
    // The window state returns to Nothing once the failed answer is handled, which is what makes
    // the shop usable again.
    ASSERT_TRUE(Until([&] { return ShopScene::instance->currentShopWindow == Nothing; }));
    EXPECT_TRUE(Logged("buying marble failed"));
    EXPECT_EQ(user->currencyCount, 900);
    EXPECT_FALSE(Owns(21));
    EXPECT_TRUE(Find("ShopBall_21")->GetComponent<ShopBall>()->priceTag->activeSelf());
    EXPECT_EQ(TextOf("CoinText"), "900");
    engine.reset();
    server.reset();
    logLines.clear();
    seen.clear();
  }
}

TEST_F(Screens, TheStripCentresTheShownDesign) {
  // The strip has one extra slot at each end, so owned designs count from 1. With n owned designs
  // and slots 400 wide, centring index i needs x = ((n + 1) / 2 - i) * 400. For four designs and
  // index 1 that is (2.5 - 1) * 400 = 600; for index 4 it is -600.
  struct Case {
    std::vector<int32_t> owned;
    int current;
    int selectedIndex;
    float x;
  };
  // Owned designs stand rarest first: 21 is uncommon, 1–3 common.
  const Case cases[] = {
      {{1}, 1, 1, 0},
      {{1, 2}, 1, 1, 200},
      {{1, 2}, 2, 2, -200},
      {{1, 2, 3}, 2, 2, 0},
      {{1, 2, 3, 21}, 21, 1, 600},
      {{1, 2, 3, 21}, 3, 4, -600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    StartWith(c.owned, c.current, 100);
    OpenMenu();
    BallsContainer* balls = BallsContainer::instance;
    ASSERT_TRUE(balls && balls->isInitialized);
    // The two added slots are the empty ones at the ends: three designs make 5 slots and a strip
    // 2000 wide.
    EXPECT_EQ(balls->numberOfBalls, static_cast<int>(c.owned.size()) + 2);
    EXPECT_EQ(balls->strip->rect.size.x, balls->numberOfBalls * 400.f);
    EXPECT_EQ(balls->selectedIndex, c.selectedIndex);
    EXPECT_FLOAT_EQ(balls->StripX(), c.x);
    EXPECT_EQ(balls->ShownDesign(), c.current);
    // The light takes the shown design's rarity colour.
    platform::Color want = RarityColor(economy::AvatarManager::instance->GetRarity(c.current));
    // One channel of each image is compared, red for the light and blue for the gradient.
    EXPECT_FLOAT_EQ(balls->lightImage->color.r, want.r);
    EXPECT_FLOAT_EQ(balls->ballGradientImage->color.b, want.b);
    // The profile lists the same designs.
    EXPECT_EQ(ProfileCanvas::instance->profileBallCount, static_cast<int>(c.owned.size()));
    EXPECT_EQ(TextOf("UnlockedBallCount"), std::to_string(c.owned.size()));
    engine.reset();
    server.reset();
  }
}

TEST_F(Screens, TheArrowsSlideOneSlotAndBounceAtTheEndsWithTheMarbleTutorialUntilClosed) {
  StartWith({1, 2, 3}, 1, 100);
  OpenMenu();
  BallsContainer* balls = BallsContainer::instance;
  // Index 1 of three designs lies one slot from the middle: (2 - 1) * 400 = 400.
  ASSERT_FLOAT_EQ(balls->StripX(), 400);
  // Towards the start on the first design: a bounce, the selection stays, the tutorial opens.
  ASSERT_TRUE(Press("MoveContainer_400"));
  // The bounce counts as movement too, so the position is not compared until it has ended.
  EXPECT_TRUE(balls->isMoving);
  EXPECT_EQ(Window(), lobby::BackNotAllowed);
  ASSERT_TRUE(Until([&] { return !balls->isMoving; }));
  EXPECT_EQ(balls->selectedIndex, 1);
  EXPECT_FLOAT_EQ(balls->StripX(), 400);
  ASSERT_TRUE(Press("HideMarbleTutorial"));
  // Closing the tutorial stores 1, which is why the bounce at the far end later in this test does
  // not open it again.
  EXPECT_EQ(Stored(shell::keys::kMarbleTutorial), 1);
  // Towards the end: a slide of one slot.
  ASSERT_TRUE(Press("MoveContainer_-400"));
  // The result of this press is not checked; index 2 instead of 3 below shows that it had no
  // effect.
  Press("MoveContainer_-400");  // ignored while moving
  ASSERT_TRUE(Until([&] { return !balls->isMoving; }));
  EXPECT_EQ(balls->selectedIndex, 2);
  EXPECT_FLOAT_EQ(balls->StripX(), 0);
  EXPECT_EQ(balls->ShownDesign(), 2);
  // The profile makes the shown design the player's.
  ASSERT_TRUE(Press("ShowProfile"));
  // Sliding alone does not make the choice; the player's avatarID is compared after the profile
  // has been opened.
  EXPECT_EQ(user->avatarID, 2);
  Back();
  // Gives the profile window time to close before the arrows are used again.
  Frames(30);
  // At the far end, with the tutorial closed once: a bounce and no tutorial.
  ASSERT_TRUE(Press("MoveContainer_-400"));
  // The first press goes from design 2 to 3, the last; the second can only bounce there and leaves
  // x at (2 - 3) * 400 = -400.
  ASSERT_TRUE(Until([&] { return !balls->isMoving; }));
  ASSERT_TRUE(Press("MoveContainer_-400"));
  EXPECT_EQ(Window(), lobby::Nothing);
  ASSERT_TRUE(Until([&] { return !balls->isMoving; }));
  EXPECT_EQ(balls->selectedIndex, 3);
  EXPECT_FLOAT_EQ(balls->StripX(), -400);
}

TEST_F(Screens, ASwipeAcrossTheStageSlidesTheStripTheWayTheFingerWent) {
  // A sideways move of 25 is too short to count, and one of 30 across with 160 down is mainly
  // vertical; both leave the selection at 2.
  struct Case {
    const char* language;
    float dx, dy;
    int selectedIndex;  // from the second of three designs
  } cases[] = {
      {"en", -200, 0, 3}, {"en", 200, 0, 1}, {"en", -25, 0, 2}, {"en", -30, -160, 2},
      // The Persian layout runs from the right: the finger still pulls the strip along with it.
      {"fa", -200, 0, 1}, {"fa", 200, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.dx) + "," + std::to_string(c.dy));
    // The language has to be chosen before StartWith, which starts the engine.
    language = c.language;
    StartWith({1, 2, 3}, 2, 100);
    // With the marble tutorial marked as closed, no window should open during the swipes, which
    // the check for Nothing relies on.
    SetStored(shell::keys::kMarbleTutorial, 1);
    OpenMenu();
    BallsContainer* balls = BallsContainer::instance;
    ASSERT_EQ(balls->selectedIndex, 2);
    const float x0 = balls->StripX();
    platform::Vec2 at = Find("MarbleView")->ScreenCenter();
    auto& input = engine->input();
    input.PointerDown(at);
    // The drag is spread over 12 frames, about 17 units each for a distance of 200, so the engine
    // sees a moving finger and not one jump.
    for (int i = 1; i <= 12; ++i) {
      input.PointerMove({at.x + c.dx * i / 12, at.y + c.dy * i / 12});
      Frames(1);
    }
    input.PointerUp({at.x + c.dx, at.y + c.dy});
    Frames(2);
    ASSERT_TRUE(Until([&] { return !balls->isMoving; }));
    EXPECT_EQ(balls->selectedIndex, c.selectedIndex);
    // Each index step moves StripX by 400 against it: from index 2 to 3 is x0 - 400, to 1 is x0 +
    // 400. The same sum holds in Persian because StripX follows the reading direction, not the
    // screen's left and right.
    EXPECT_FLOAT_EQ(balls->StripX(), x0 + (2 - c.selectedIndex) * 400.f);
    EXPECT_EQ(Window(), lobby::Nothing);
    engine.reset();
    server.reset();
  }
}

TEST(WinPercentage, IsCutOffNotRounded) {
  struct Case {
    int wins, matches;
    const char* text;
  };
  // 29 and 57 of 100 guard the cutting itself: in double arithmetic 0.29 * 100 is slightly below
  // 29 and would be cut to 28. No matches gives an empty text instead of a division by zero.
  for (Case c : {Case{2, 3, "66%"}, {1, 3, "33%"}, {29, 100, "29%"}, {57, 100, "57%"}, {1, 1, "100%"}, {0, 5, "0%"},
                 {0, 0, ""}})
    EXPECT_EQ(ProfileCanvas::WinPercentage(c.wins, c.matches), c.text) << c.wins << "/" << c.matches;
}

TEST_F(Screens, TheProfileShowsTheFiguresAndNothingForNoMatches) {
  for (int matches : {3, 0}) {
    SCOPED_TRACE(matches);
    StartWith({1, 2, 3, 21}, 2, 1234);
    user->matchCount = matches;
    // Two wins in three matches give 66.67, shown as 66%.
    user->winCountTtl = matches ? 2 : 0;
    OpenMenu();
    EXPECT_EQ(TextOf("ProfileCoins"), "1234");
    EXPECT_EQ(TextOf("WinCount"), matches ? "2" : "0");
    EXPECT_EQ(TextOf("MatchCount"), std::to_string(matches));
    // WinPercentage returns an empty text for no matches, and the label shows a dash in its place.
    EXPECT_EQ(TextOf("WinPercentage"), matches ? "66%" : "-");
    EXPECT_EQ(Logged("WinCount 2"), matches != 0);
    EXPECT_EQ(Logged("MatchCount 3"), matches != 0);
    ASSERT_TRUE(Press("ShowProfile"));
    EXPECT_EQ(Window(), lobby::Profile);
    EXPECT_TRUE(WindowUp("ProfileCanvas"));
    EXPECT_TRUE(Dimmed());
    engine.reset();
    server.reset();
    // The log lines of the round with matches must go, or the second round would find them where
    // it expects none.
    logLines.clear();
  }
}

TEST_F(Screens, AnAliasChangeShowsAtOnceInTheMenuAndTheProfile) {
  StartWith({1, 2, 3}, 1, 100);
  OpenMenu();
  scenes::StartScene* menu = scenes::StartScene::instance;
  // The first-run prompt.
  lobby::StartLobbyController::instance->ShowAlias();
  Frames(1);
  shell::AliasCanvas::instance->nameInput->SetText("Parisa");
  ASSERT_TRUE(Press("ChangeAliasDone"));
  // The menu label and the profile label are separate objects, and both must change without the
  // scene being reloaded.
  EXPECT_EQ(menu->aliasText->text, "Parisa");
  EXPECT_EQ(TextOf("ProfileAlias"), "Parisa");
  // The profile's editor: an empty text keeps the alias and closes the editor.
  ASSERT_TRUE(Press("ShowProfile"));
  ASSERT_TRUE(Press("ShowChangeAliasPanel"));
  EXPECT_EQ(ProfileCanvas::instance->nameInputPlaceholder->text, "Parisa");
  // Nothing was typed, so the editor ends with an empty text while the placeholder shows the
  // current alias.
  ASSERT_TRUE(Press("NameInputEditDone"));
  EXPECT_FALSE(ProfileCanvas::instance->changeAliasPanel->activeSelf());
  EXPECT_EQ(user->alias, "Parisa");
  ASSERT_TRUE(Press("ShowChangeAliasPanel"));
  ProfileCanvas::instance->nameInput->SetText("Dariush");
  ASSERT_TRUE(Press("NameInputEditDone"));
  EXPECT_EQ(user->alias, "Dariush");
  EXPECT_EQ(menu->aliasText->text, "Dariush");
  EXPECT_EQ(TextOf("ProfileAlias"), "Dariush");
  // A long name is shortened with an ellipsis to fit its label (when fonts are there to measure).
  if (platform::TextRenderer::Get().FontsAvailable()) {
    ASSERT_TRUE(Press("ShowChangeAliasPanel"));
    ProfileCanvas::instance->nameInput->SetText("Wwwwwwwwwwwwwwwwwwww");
    ASSERT_TRUE(Press("NameInputEditDone"));
    std::string shown = TextOf("ProfileAlias");
    // The account keeps the full name; only the label is shortened.
    EXPECT_NE(shown, user->alias);
    // The ellipsis takes three bytes in UTF-8, so the last three bytes of the string are that one
    // character.
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
  }
}

// Builds one leaderboard entry as JSON. The user number follows from the rank, so rank 7 becomes
// 107. The alias is inserted without escaping and so must not contain quotes or backslashes.
std::string Row(int rank, const std::string& alias, int score, int avatar) {
  return R"({"Alias":")" + alias + R"(","AvatarId":)" + std::to_string(avatar) + R"(,"Rank":)" + std::to_string(rank) +
         R"(,"TotalScore":)" + std::to_string(score) + R"(,"UserId":)" + std::to_string(100 + rank) + "}";
}

TEST_F(Screens, TheLeaderboardPutsTheTopThreeOnThePodiumAndTheRestInRows) {
  StartWith({1, 2, 3}, 1, 100);
  // Atomic because the reply function reads it while serving requests and the test changes it.
  std::atomic<bool> hold{true};
  reply = [&](const SeenRequest& r) {
    if (r.Path() == "leaderboard") {
      // The t query tells the two periods apart. Their names differ, "Ta" and "Wa", so lists put
      // on the wrong tab would show.
      bool week = r.Query("t") == "week";
      std::string list = "[" + Row(1, week ? "Wa" : "Ta", 90, 4) + "," + Row(2, week ? "Wb" : "Tb", 60, 5) + "," +
                         Row(3, "C", 30, 6) + "," + Row(7, "G", 9, 7) + "]";
      CannedReply c{200, R"({"code":200,"data":{"List":)" + list + R"(,"User":)" + Row(2, "Mina", 60, 1) + "}}"};
      // A held answer waits in the server until Release, which lets the test see that all three
      // requests are out before the first is answered.
      c.hold = hold;
      return c;
    }
    if (r.Path() == "campains") {
      CannedReply c{200, R"({"code":200,"data":[{"CampainId":3,"Title":"Spring cup","Description":"Win to win","Url":"http://127.0.0.1:9/none.png"}]})"};
      c.hold = hold;
      return c;
    }
    return CannedReply{200, R"({"code":200})"};
  };
  OpenMenu();
  LeaderboardCanvas* lb = LeaderboardCanvas::instance;
  // Remembered so that it can be compared after the picture request has failed.
  platform::PicturePtr picture = lb->campaignInfoImage->sprite;
  EXPECT_FALSE(lb->firstPlayerTotal->gameObject()->activeSelf());  // an empty place is not shown
  ASSERT_TRUE(Press("ShowLeaderboard"));
  // The three requests go out together, before any answer.
  ASSERT_TRUE(Until([&] { return Seen("leaderboard") == 2 && Seen("campains") == 1; }));
  hold = false;
  // hold is cleared first, so requests arriving after the release are answered straight away.
  server->Release();
  // Four entries less the three on the podium leave one further row on each tab.
  ASSERT_TRUE(Until([&] { return lb->FurtherRows(false) == 1 && lb->FurtherRows(true) == 1; }));
  ASSERT_TRUE(Until([&] { return lb->totalCampaignText->text == "Spring cup"; }));
  EXPECT_EQ(lb->secondPlayerTotal->nameText->text, "Tb");
  // The podium place itself tells the rank, so its rank text stays empty.
  EXPECT_EQ(lb->secondPlayerTotal->rankText->text, "");
  EXPECT_EQ(lb->firstPlayerWeekly->nameText->text, "Wa");
  EXPECT_EQ(lb->thirdPlayerTotal->scoreText->text, "30");
  platform::GameObject* row = Find("LeaderboardItem_7");
  ASSERT_TRUE(row);
  // The fourth entry has rank 7, so the number shown must come from the data and not from the
  // row's position.
  EXPECT_EQ(row->GetComponent<LeaderboardItem>()->rankText->text, "7");
  EXPECT_EQ(row->GetComponent<LeaderboardItem>()->nameText->text, "G");
  // The own row is no podium place: its rank shows in numbers even in the top three.
  EXPECT_EQ(lb->myTotalItem->rankText->text, "2");
  EXPECT_EQ(lb->myTotalItem->scoreText->text, "60");
  EXPECT_EQ(lb->campaignInfoDescription->text, "Win to win");
  EXPECT_TRUE(lb->firstPlayerTotal->gameObject()->activeSelf());
  // The picture could not be fetched: the panel keeps the image it had.
  EXPECT_EQ(lb->campaignInfoImage->sprite, picture);
  // Tabs.
  ASSERT_TRUE(Press("ShowWeekly"));
  EXPECT_TRUE(lb->weekly->activeSelf());
  EXPECT_FALSE(lb->total->activeSelf());
  ASSERT_TRUE(Press("ShowTotal"));
  EXPECT_TRUE(lb->total->activeSelf());
  // Closing removes the rows; opening again shows each once.
  ASSERT_TRUE(Press("HideLeaderboard"));
  Frames(2);
  EXPECT_EQ(lb->FurtherRows(false), 0);
  Back();
  ASSERT_TRUE(Press("ShowLeaderboard"));
  // Opening the window again asks for both periods again: two earlier requests plus two make 4.
  ASSERT_TRUE(Until([&] { return Seen("leaderboard") == 4; }));
  ASSERT_TRUE(Until([&] { return lb->FurtherRows(false) == 1; }));
  // The extra frames give a row added twice by a late answer time to appear before the final
  // count.
  Frames(20);
  EXPECT_EQ(lb->FurtherRows(false), 1);
  EXPECT_EQ(lb->FurtherRows(true), 1);
}

TEST_F(Screens, TheCampaignPictureReplacesThePanelsImageAndALongTitleIsShortened) {
  StartWith({1, 2, 3}, 1, 100);
  // A real picture from the program's resources is served, so that decoding it can succeed.
  std::ifstream in(std::string(KORVISH_BIN_DIR) + "/res/Icons/coin.png", std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(png.empty());
  std::string title = "The great spring cup of the year for every marble player";
  reply = [&](const SeenRequest& r) {
    if (r.Path() == "campains")
      return CannedReply{200, R"({"code":200,"data":[{"CampainId":4,"Title":")" + title +
                                  R"(","Description":"D","Url":")" + server->BaseAddress() + R"(campaign.png"}]})"};
    if (r.Path() == "campaign.png") return CannedReply{200, png};
    // The leaderboard requests fail here, so the campaign has to be shown without them.
    return CannedReply{500, R"({"code":500})"};
  };
  OpenMenu();
  LeaderboardCanvas* lb = LeaderboardCanvas::instance;
  platform::PicturePtr before = lb->campaignInfoImage->sprite;
  ASSERT_TRUE(Press("ShowLeaderboard"));
  // The picture is a second request, made with the address from the campaign's answer, so the wait
  // is for the image itself to change.
  ASSERT_TRUE(Until([&] { return lb->campaignInfoImage->sprite != before; }));
  ASSERT_TRUE(lb->campaignInfoImage->sprite);
  EXPECT_GT(lb->campaignInfoImage->sprite->width(), 0);
  if (platform::TextRenderer::Get().FontsAvailable()) {
    EXPECT_NE(lb->totalCampaignText->text, title);
    EXPECT_EQ(lb->totalCampaignText->text.substr(lb->totalCampaignText->text.size() - 3), "\u2026");
  }
  ASSERT_TRUE(Press("ShowCampaignInfo"));
  EXPECT_TRUE(lb->campaingInfoPanel->activeSelf());
  ASSERT_TRUE(Press("HideCampaignInfo"));
  EXPECT_FALSE(lb->campaingInfoPanel->activeSelf());
}

TEST_F(Screens, AFailedLeaderboardRequestOnlyLogs) {
  StartWith({1, 2, 3}, 1, 100);
  reply = [](const SeenRequest&) { return CannedReply{500, R"({"code":500})"}; };
  OpenMenu();
  ASSERT_TRUE(Press("ShowLeaderboard"));
  // Waiting for all three messages makes sure that each failure has been handled before the empty
  // state is checked.
  ASSERT_TRUE(Until([&] {
    return Logged("failed to get total leaderboard") && Logged("failed to get weekly leaderboard") &&
           Logged("failed to get campaign data");
  }));
  EXPECT_EQ(LeaderboardCanvas::instance->FurtherRows(false), 0);
  // Without a campaign there is no "more info" to press, and no empty panel behind it.
  ASSERT_EQ(LeaderboardCanvas::instance->moreInfoButtons.size(), 2u);
  for (platform::GameObject* b : LeaderboardCanvas::instance->moreInfoButtons) EXPECT_FALSE(b->activeSelf());
  // Called directly, since the hidden button cannot be pressed; the method itself has to refuse
  // when there is no campaign.
  LeaderboardCanvas::instance->ShowCampaignInfo();
  EXPECT_FALSE(LeaderboardCanvas::instance->campaingInfoPanel->activeSelf());
}

TEST(DailyCountdown, IsWrittenAsHoursMinutesSeconds) {
  using platform::kMicrosPerSecond;
  struct Case {
    int64_t seconds;
    const char* text;
  };
  // Hours wrap at a full day, so 25 hours and 5 seconds read 01:00:05, and a negative time counts
  // as zero.
  for (Case c : {Case{0, "00:00:00"}, {1, "00:00:01"}, {59, "00:00:59"}, {61, "00:01:01"}, {3600, "01:00:00"},
                 {23 * 3600 + 59 * 60 + 59, "23:59:59"}, {25 * 3600 + 5, "01:00:05"}, {-5, "00:00:00"}})
    EXPECT_EQ(DailyRewardCanvas::CountdownText(c.seconds * kMicrosPerSecond), c.text) << c.seconds;
  // Parts of a second are cut off.
  EXPECT_EQ(DailyRewardCanvas::CountdownText(82799 * kMicrosPerSecond + 999999), "22:59:59");
}

TEST_F(Screens, TheDailyWindowCreditsTheWholeRewardAtOnceAndTheChestsShowItInOrder) {
  StartWith({1, 2, 3}, 1, 100);
  auto* daily = economy::DailyRewardManager::instance;
  daily->SetTimeInterval(24LL * 3600 * platform::kMicrosPerSecond);
  // A list of amounts together with the current time makes a reward ready to be taken.
  daily->Initialize(std::vector<int32_t>{10, 20, 30}, engine->clock().WallClock());
  OpenMenu();
  EXPECT_TRUE(Shown("ShowDailyReward"));
  ASSERT_TRUE(Press("ShowDailyReward"));
  EXPECT_EQ(Window(), lobby::BackNotAllowed);
  // The whole sum, 100 + 10 + 20 + 30 = 160, is credited when the window opens. The chests only
  // display it, so stopping halfway cannot lose coins.
  EXPECT_EQ(user->currencyCount, 160);
  EXPECT_FALSE(daily->isEligible);
  EXPECT_FALSE(Shown("Continue"));
  Back();
  EXPECT_EQ(Window(), lobby::BackNotAllowed);
  for (int i : {1, 2, 3}) {
    ASSERT_TRUE(Press("OpenChest_" + std::to_string(i)));
    EXPECT_EQ(TextUnder("Chest_" + std::to_string(i), "CoinText"), std::to_string(i * 10));
    // Continue appears with the last chest, and until then the back key is refused too.
    EXPECT_EQ(Shown("Continue"), i == 3);
  }
  EXPECT_FALSE(Press("OpenChest_1"));  // every chest is done
  ASSERT_TRUE(Press("Continue"));
  EXPECT_EQ(scenes::StartScene::instance->coinText->text, "160");
  EXPECT_EQ(Window(), lobby::Nothing);
  EXPECT_FALSE(Shown("ShowDailyReward"));
  // The countdown starts from the reward's time: just under a day.
  Seconds(1.05);
  // The 0.05 extra puts the reading between two steps of the countdown: 24 hours less one second
  // now, less two after the next.
  EXPECT_EQ(DailyRewardCanvas::instance->timerText->text, "23:59:59");
  Seconds(1);
  EXPECT_EQ(DailyRewardCanvas::instance->timerText->text, "23:59:58");
}

TEST_F(Screens, TheCountdownBeginsAtTheTimeLeftAndAsksTheBackEndAtZero) {
  StartWith({1, 2, 3}, 1, 100);
  reply = [](const SeenRequest& r) {
    if (r.Path() == "dailyrewardt") return CannedReply{200, R"({"code":200,"data":{"List":[5,6,7]}})"};
    return CannedReply{200, R"({"code":200})"};
  };
  auto* daily = economy::DailyRewardManager::instance;
  const int64_t hour = 3600 * platform::kMicrosPerSecond;
  daily->SetTimeInterval(24 * hour);
  // No reward is waiting and the last one was an hour ago, so 24 - 1 = 23 hours remain and the
  // first step shows 22:59:59.
  daily->Initialize(std::nullopt, engine->clock().WallClock() - hour);
  OpenMenu();
  EXPECT_FALSE(Shown("ShowDailyReward"));
  Seconds(1.05);
  EXPECT_EQ(DailyRewardCanvas::instance->timerText->text, "22:59:59");
  Seconds(1);
  EXPECT_EQ(DailyRewardCanvas::instance->timerText->text, "22:59:58");
  // The back end is not asked while time remains.
  EXPECT_EQ(Seen("dailyrewardt"), 0);

  // Due in two seconds: at zero the back end is asked and a new reward lights the button.
  engine.reset();
  server.reset();
  // A fresh start is used for the second case. The request list is not cleared, but it holds no
  // daily request yet, so the count of 1 below belongs to this case.
  StartWith({1, 2, 3}, 1, 100);
  reply = [](const SeenRequest& r) {
    if (r.Path() == "dailyrewardt") return CannedReply{200, R"({"code":200,"data":{"List":[5,6,7]}})"};
    return CannedReply{200, R"({"code":200})"};
  };
  daily = economy::DailyRewardManager::instance;
  daily->SetTimeInterval(24 * hour);
  // Taking a day off the present and adding two seconds leaves exactly two seconds to wait.
  daily->Initialize(std::nullopt, engine->clock().WallClock() - 24 * hour + 2 * platform::kMicrosPerSecond);
  OpenMenu();
  // 3.2 seconds carry the countdown past zero; the wait below then covers the server's answer.
  Seconds(3.2);
  ASSERT_TRUE(Until([&] { return daily->isEligible; }));
  EXPECT_EQ(Seen("dailyrewardt"), 1);
  Frames(2);
  ASSERT_TRUE(Press("ShowDailyReward"));
  // 100 + 5 + 6 + 7 = 118.
  EXPECT_EQ(user->currencyCount, 118);  // only this reward's sum
}

TEST_F(Screens, WithoutTheRewardStateTheDailyButtonIsOffAndItsLabelUnchanged) {
  StartWith({1, 2, 3}, 1, 100);
  OpenMenu();
  // The manager is not initialized in this test, so the label is noted now to show that no
  // countdown starts writing to it.
  std::string label = DailyRewardCanvas::instance->timerText->text;
  Seconds(3);
  EXPECT_FALSE(Shown("ShowDailyReward"));
  EXPECT_EQ(DailyRewardCanvas::instance->timerText->text, label);
  EXPECT_EQ(Seen("dailyrewardt"), 0);
}

// A type of its own, so that the tests written for Screens run once and just the parameterized one
// runs per language.
struct ScreensInBothLanguages : Screens, ::testing::WithParamInterface<const char*> {};

TEST_P(ScreensInBothLanguages, TextsComeFromTheLanguageFileAndNumbersUseItsDigits) {
  language = GetParam();
  // Comparing through std::string compares the characters; two const char* would be compared by
  // address.
  bool fa = language == std::string("fa");
  StartWith({1, 2, 3}, 1, 340);
  OpenMenu();
  const ::LanguageFile& file = shell::LanguageManager::instance->GetLanguageFile();
  EXPECT_EQ(TextOf("Profile_Title"), *::FindText(file, "Start_Profile_Title"));
  EXPECT_EQ(TextOf("Leaderboard_TotalButtonOn"), *::FindText(file, "Start_Leaderboard_Total"));
  EXPECT_EQ(TextOf("Daily_NextButton"), *::FindText(file, "Start_Daily_NextButton"));
  EXPECT_EQ(TextOf("Shop_LowCoinTitle"), *::FindText(file, "Shop_LowCoin_Title"));
  ASSERT_TRUE(Press("ShowProfile"));
  Frames(2);
  // Persian has its own digits: these three characters are 3, 4 and 0.
  EXPECT_EQ(TextOf("ProfileCoins"), fa ? "\u06F3\u06F4\u06F0" : "340");
  // The arrow towards the previous design sits at the reading direction's start.
  float prev = Find("MoveContainer_400")->ScreenCenter().x, next = Find("MoveContainer_-400")->ScreenCenter().x;
  // In English the previous arrow is to the left of the next one; in Persian the two change sides.
  EXPECT_EQ(prev < next, !fa);
  // The menu is unloaded before the shop opens, so the lookups by name below find the shop's
  // objects.
  engine->scenes().UnloadSceneAsync("StartScene");
  Frames(2);
  OpenShop();
  EXPECT_EQ(TextOf("Main_Title"), *::FindText(file, "Shop_Main_Title"));
  EXPECT_EQ(TextOf("Main_MarbleLegendary"), *::FindText(file, "Shop_Main_MarbleLegendary"));
  EXPECT_EQ(TextOf("LowCoin_Desc"), *::FindText(file, "Shop_LowCoin_Desc"));
  Frames(2);
  EXPECT_EQ(TextUnder("ShopBall_21", "PriceText"), fa ? "\u06F5\u06F0\u06F0" : "500");
  float back = Find("LoadStartPage")->ScreenCenter().x;
  // The way back also sits at the reading direction's start, so it changes sides with the
  // language.
  EXPECT_EQ(back < 270, !fa);
}

// Runs the test above twice, once for each language code.
INSTANTIATE_TEST_SUITE_P(Languages, ScreensInBothLanguages, ::testing::Values("en", "fa"));

}  // namespace
