// The offline menu: mode, difficulty and city choices, the start button's state, and the local
// match it starts (mode, difficulty and city reaching the loading scene).
#include "tests/lobby/MenuFixture.h"

#include "lobby/OfflineModeCanvas.h"
#include "shell/StoredKeys.h"

using namespace lobby;
using menu_test::LastMatch;
using menu_test::MenuFixture;

namespace {

// Each test starts with the offline window already open for the default player. Where a test needs
// an argument outside the usual choices, it calls the window's methods through c() instead of
// pressing a button.
struct OfflineMenu : MenuFixture {
  void SetUp() override {
    MenuFixture::SetUp();
    // Both flags are stored before the menu opens, so they are in place when it reads them.
    SetStored(shell::keys::kTutorial, 1);
    SetStored(shell::keys::kAlias, 1);
    StartEngine();
    OpenMenu();
    ASSERT_TRUE(Press("ShowOfflineMode"));
    Seconds(0.4);
  }
  OfflineModeCanvas* c() { return OfflineModeCanvas::instance; }
  bool StartPressable() { return c()->startButton->IsInteractable(); }
  bool Shown(platform::GameObject* o) { return o->activeSelf(); }
  // The order follows difficulties 1 to 4, so difficulty d is marked at index d - 1; choosing 3
  // gives false, false, true, false.
  std::vector<bool> DifMarks() {
    return {Shown(c()->veryEasyDifSelected), Shown(c()->easyDifSelected), Shown(c()->normalDifSelected),
            Shown(c()->hardDifSelected)};
  }
  // The order here is not the order of the ids: the four entries belong to cities 4, 1, 2 and 3,
  // so choosing city 1 sets the second entry.
  std::vector<bool> CityMarks() {
    return {Shown(c()->rsSelected), Shown(c()->shSelected), Shown(c()->hzSelected), Shown(c()->esSelected)};
  }
};

// A city is preselected but a mode is not, which is why the start button is off. The last check
// goes through Click, to show that a press is refused and not only that the button reports itself
// disabled.
TEST_F(OfflineMenu, OpensWithRashtChosenNoModeAndStartDisabled) {
  EXPECT_EQ(Window(), OfflineMode);
  EXPECT_TRUE(WindowUp("OfflineModeCanvas"));
  EXPECT_EQ(CityMarks(), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(CityManager::instance->currentMap, "4");
  EXPECT_EQ(StartLobbyController::instance->GetMapProperty(), "4");
  EXPECT_FALSE(Shown(c()->pvpSelected));
  EXPECT_FALSE(Shown(c()->pveSelected));
  EXPECT_FALSE(StartPressable());
  EXPECT_FALSE(Press("StartLocal"));
}

TEST_F(OfflineMenu, CityButtonsMarkTheirCityAndChooseIt) {
  struct Row {
    const char* button;
    const char* id;
    std::vector<bool> marks;
  };
  // Each row lists all four marks, so the check also catches a mark of the previous city that
  // failed to go out. The last row returns to city 4, where the window began.
  const Row rows[] = {{"SelectCity_1", "1", {false, true, false, false}},
                      {"SelectCity_2", "2", {false, false, true, false}},
                      {"SelectCity_3", "3", {false, false, false, true}},
                      {"SelectCity_4", "4", {true, false, false, false}}};
  for (const Row& r : rows) {
    ASSERT_TRUE(Press(r.button));
    EXPECT_EQ(CityMarks(), r.marks) << r.button;
    EXPECT_EQ(CityManager::instance->currentMap, r.id);
  }
  c()->SelectCity("9");  // an unknown id marks nothing but is still the choice
  EXPECT_EQ(CityMarks(), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(CityManager::instance->currentMap, "9");
}

// Follows the start button through the mode changes: on for two players, off for the computer
// until a difficulty is picked, and on again when two players are chosen.
TEST_F(OfflineMenu, ComputerNeedsADifficultyAndTwoPlayersCloseThePanel) {
  ASSERT_TRUE(Press("SelectMode_PvP"));
  EXPECT_TRUE(StartPressable());
  EXPECT_EQ(user->currentMode, backend::LocalPVP);
  ASSERT_TRUE(Press("SelectMode_PvE"));
  // Gives the difficulty panel time to finish its animation before its state is read; the same
  // wait follows the switch back to two players.
  Seconds(0.3);
  EXPECT_FALSE(StartPressable());
  EXPECT_EQ(user->currentMode, backend::LocalAI);
  EXPECT_TRUE(c()->isDifPanelShown());
  EXPECT_TRUE(Find("DifficultyPanel")->activeSelf());
  EXPECT_TRUE(Shown(c()->pveSelected));
  EXPECT_FALSE(Shown(c()->pvpSelected));
  for (int d = 1; d <= 4; ++d) {
    ASSERT_TRUE(Press("SelectDifficultyPve_" + std::to_string(d)));
    std::vector<bool> want(4, false);
    want[d - 1] = true;
    EXPECT_EQ(DifMarks(), want);
    EXPECT_EQ(CityManager::instance->currentDifficulty, d);
    EXPECT_TRUE(StartPressable());
  }
  // A value outside 1 to 4 clears the previous mark and sets none.
  c()->SelectDifficultyPve(7);
  EXPECT_EQ(DifMarks(), std::vector<bool>(4, false));
  // Choosing the computer again hides the mark and waits for a new choice.
  ASSERT_TRUE(Press("SelectDifficultyPve_2"));
  ASSERT_TRUE(Press("SelectMode_PvE"));
  EXPECT_EQ(DifMarks(), std::vector<bool>(4, false));
  // The start button depends on a choice made since the computer was selected, not on the stored
  // difficulty, which is still 2 at this point.
  EXPECT_FALSE(StartPressable());
  EXPECT_EQ(CityManager::instance->currentDifficulty, 2);  // the value stays; only the mark goes
  ASSERT_TRUE(Press("SelectMode_PvP"));
  Seconds(0.3);
  EXPECT_FALSE(c()->isDifPanelShown());
  EXPECT_FALSE(Find("DifficultyPanel")->activeSelf());
  EXPECT_TRUE(StartPressable());
  // An unknown mode name is ignored, so the two-player mode from the press above stays.
  c()->SelectMode("Chess");
  EXPECT_EQ(user->currentMode, backend::LocalPVP);
}

// The reset belongs to opening the window, not to closing it. Hiding does not destroy the window,
// so c() can still be asked about its state in between.
TEST_F(OfflineMenu, ClosingAndReopeningResetsCityModeAndStart) {
  ASSERT_TRUE(Press("SelectCity_3"));
  ASSERT_TRUE(Press("SelectMode_PvE"));
  ASSERT_TRUE(Press("SelectDifficultyPve_3"));
  ASSERT_TRUE(Press("HideOfflineMode"));
  Seconds(0.4);
  EXPECT_FALSE(WindowUp("OfflineModeCanvas"));
  EXPECT_FALSE(c()->isDifPanelShown());
  EXPECT_EQ(CityManager::instance->currentMap, "3");  // kept until the window opens again
  Back();
  Seconds(0.1);
  ASSERT_TRUE(Press("ShowOfflineMode"));
  Seconds(0.4);
  EXPECT_EQ(CityManager::instance->currentMap, "4");
  EXPECT_FALSE(Shown(c()->pveSelected));
  EXPECT_FALSE(StartPressable());
  // The difficulty is not part of the reset: the 3 chosen before closing survives, while the mode
  // mark and the start button do not.
  EXPECT_EQ(CityManager::instance->currentDifficulty, 3);
}

// One row of choices and what the loading scene should then see. Difficulty 0 means none is
// pressed or compared, and a null cityButton leaves the preselected city 4. The two-player row
// expects avatar 7, the number the fixture gives the player; the computer rows expect 53.
struct StartCase {
  const char* mode;
  int difficulty;
  const char* cityButton;
  backend::GameMode wantMode;
  const char* wantMap;
  const char* wantOpponent;
  int wantAvatar;
};

TEST_F(OfflineMenu, StartLocalOpensTheLoadingSceneWithTheChoices) {
  const StartCase cases[] = {
      {"SelectMode_PvP", 0, "SelectCity_1", backend::LocalPVP, "1", "میهمان۲", 7},
      {"SelectMode_PvE", 4, "SelectCity_2", backend::LocalAI, "2", "AI", 53},
      {"SelectMode_PvE", 1, nullptr, backend::LocalAI, "4", "AI", 53},
  };
  for (const StartCase& sc : cases) {
    SCOPED_TRACE(sc.mode);
    // Runs only when the menu scene is gone. Otherwise SetUp, or the end of the previous pass, has
    // left the offline window open.
    if (!scenes::StartScene::instance) {
      engine->scenes().UnloadSceneAsync("LoadingScene");
      OpenMenu();
      ASSERT_TRUE(Press("ShowOfflineMode"));
      Seconds(0.4);
    }
    if (sc.cityButton) {
      ASSERT_TRUE(Press(sc.cityButton));
    }
    ASSERT_TRUE(Press(sc.mode));
    if (sc.difficulty) {
      ASSERT_TRUE(Press("SelectDifficultyPve_" + std::to_string(sc.difficulty)));
    }
    // The record is not cleared between cases, so the count has to rise by one before the other
    // fields can be taken as belonging to this start.
    int before = LastMatch().count;
    ASSERT_TRUE(Press("StartLocal"));
    Frames(4);
    ASSERT_EQ(LastMatch().count, before + 1);
    EXPECT_EQ(LastMatch().mode, sc.wantMode);
    EXPECT_EQ(LastMatch().map, sc.wantMap);
    // The city manager keeps its difficulty whatever the mode, so the value is compared only when
    // this case chose one.
    if (sc.difficulty) {
      EXPECT_EQ(LastMatch().difficulty, sc.difficulty);
    }
    EXPECT_EQ(LastMatch().opponent, sc.wantOpponent);
    EXPECT_EQ(LastMatch().opponentAvatar, sc.wantAvatar);
    EXPECT_EQ(LastMatch().color, backend::White);
    // The menu stays under the loading scene, which closes it once the match is ready.
    auto open = engine->scenes().OpenSceneNames();
    EXPECT_NE(std::find(open.begin(), open.end(), "LoadingScene"), open.end());
    // Opening the menu and the window again resets the city. The third case relies on it: the
    // second chose city 2, the third presses no city and still expects 4.
    engine->scenes().LoadSceneAsync("StartScene");
    Frames(4);
    ASSERT_TRUE(Press("ShowOfflineMode"));
    Seconds(0.4);
  }
}

TEST_F(OfflineMenu, TheMatchStartsWithoutWaitingForThePresenceReport) {
  // Nothing listens on the back end's port: the report fails, the match starts regardless.
  ASSERT_TRUE(Press("SelectMode_PvP"));
  // The match is counted after three frames, before the longer wait. Only then do 4 virtual
  // seconds pass, so that the failed request can reach the log.
  ASSERT_TRUE(Press("StartLocal"));
  Frames(3);
  EXPECT_EQ(LastMatch().count, 1);
  Seconds(4);
  EXPECT_TRUE(Logged("Failed to send status 3 playing local"));
}

}  // namespace
