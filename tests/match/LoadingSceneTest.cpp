// A local match from the main menu through the loading screen to the first turn.
#include "lobby/LocalMatchStarter.h"
#include "match/LoadingCanvas.h"
#include "platform/app/BuildSettings.h"
#include "platform/ui/Build.h"
#include "shell/BlockCanvas.h"
#include "tests/match/MatchFixture.h"

namespace {

using platform::LoadSceneMode;

struct LoadingTest : MatchFixture {
  shell::BlockCanvas* block = nullptr;
  void SetUp() override {
    MatchFixture::SetUp();
    platform::GameObject* root = engine->scenes().persistentScene().CreateObject("BlockCanvas");
    block = root->AddComponent<shell::BlockCanvas>();
    block->blocker = root->CreateChild("Blocker");
    block->blocker->SetActive(false);
    engine->scenes().LoadSceneAsync("BackgroundScene", LoadSceneMode::Single);
    auto start = engine->scenes().LoadSceneAsync("StartScene", LoadSceneMode::Additive);
    while (!start->isDone) engine->Frame();
    engine->Frame();
  }
  bool Open(const char* scene) { return engine->scenes().GetSceneByName(scene) != nullptr; }
};

struct Case {
  backend::GameMode mode;
  void (*play)();
  const char* nickname;
  int design;
};

struct LocalStart : LoadingTest, ::testing::WithParamInterface<Case> {};

TEST_P(LocalStart, MatchStartsAfterTheIntroduction) {
  {
    const Case& c = GetParam();
    user->avatarID = 7;
    user->currentMode = c.mode;
    int coins = user->currencyCount;
    c.play();
    EXPECT_TRUE(block->isBlocking());
    EXPECT_EQ(user->otherPlayerNickname, c.nickname);
    EXPECT_EQ(user->otherPlayerAvatarID, c.design);
    EXPECT_EQ(user->thisTurnColor, backend::White);
    double begun = Now();
    double gameLoaded = -1, menuGone = -1, opponentUp = -1;
    while (Now() - begun < 10 && !(match::GameController::instance && match::GameController::instance->playerTurn == backend::White)) {
      engine->Frame();
      if (gameLoaded < 0 && Open("GameScene")) gameLoaded = Now() - begun;
      if (opponentUp < 0 && match::LoadingCanvas::instance && match::LoadingCanvas::instance->enemyShown)
        opponentUp = Now() - begun;
      if (menuGone < 0 && !Open("StartScene") && !Open("BackgroundScene")) menuGone = Now() - begun;
    }
    auto* gc = match::GameController::instance;
    ASSERT_NE(gc, nullptr);
    ASSERT_EQ(gc->turnState, match::Placing);
    auto* loading = match::LoadingCanvas::instance;
    ASSERT_NE(loading, nullptr);
    double started = loading->startedAt - begun;
    // One second before the game scene loads, two after it has loaded, then the introduction.
    EXPECT_GE(gameLoaded, 1.0);
    EXPECT_GE(started, 3.0);
    EXPECT_GT(menuGone, 0);
    EXPECT_LE(menuGone, started);
    // The opponent, known before the screen opened, comes on with the introduction (its third
    // stage, 1.35 s in), not after the two seconds that follow the match scene's loading.
    EXPECT_GT(opponentUp, 0);
    EXPECT_LE(opponentUp, 1.5);
    EXPECT_LT(opponentUp, gameLoaded + 2.0);
    EXPECT_TRUE(loading->showPanelsAnimationDone && loading->showPlayerAnimationDone && loading->showVSAnimationDone &&
                loading->showEnemyAnimationDone && loading->hideAnimationDone);
    EXPECT_FALSE(block->isBlocking());
    EXPECT_EQ(user->currencyCount, coins);  // no entry fee in a local match
    EXPECT_EQ(gc->enemyAvatarBallSprite, economy::AvatarManager::instance->GetSprite(c.design));
    EXPECT_EQ(gc->enemyAvatarID, c.design);
    // The loading scene closes two seconds after the start; the match music starts with it.
    Advance(1.9);
    EXPECT_TRUE(Open("LoadingScene"));
    Advance(0.2);
    EXPECT_FALSE(Open("LoadingScene"));
    EXPECT_GE(sound->musicStarted, 1);
    EXPECT_EQ(engine->scenes().OpenSceneNames(), std::vector<std::string>{"GameScene"});
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LocalStart,
                         ::testing::Values(Case{backend::LocalPVP, lobby::LocalMatchStarter::PlayLocalGamePVP, "میهمان۲", 7},
                                           Case{backend::LocalAI, lobby::LocalMatchStarter::PlayLocalGameAI, "AI", 53}));

// The panels slide in from the side a reader starts on: the player's from the left in English,
// from the right in Persian, the opponent's from the other side.
TEST_F(LoadingTest, PanelsComeInFromTheReadersSide) {
  for (const char* lang : {"en", "fa"}) {
    SCOPED_TRACE(lang);
    platform::BuildSettings::Current().language = lang;
    auto op = engine->scenes().LoadSceneAsync("LoadingScene", LoadSceneMode::Single);
    while (!op->isDone) engine->Frame();
    engine->Frame();
    auto* loading = match::LoadingCanvas::instance;
    ASSERT_NE(loading, nullptr);
    const bool rtl = std::string(lang) == "fa";
    EXPECT_EQ(loading->mirrored, rtl);
    const float top = loading->topPanel->rect.position.x, bottom = loading->bottomPanel->rect.position.x;
    EXPECT_EQ(top > 270, rtl) << top;
    EXPECT_EQ(bottom < 270, rtl) << bottom;
  }
  platform::BuildSettings::Current().language = "en";
}

}  // namespace
