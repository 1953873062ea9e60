// One match on the real engine and scene, driven by touches on the virtual clock.
#include <functional>

#include "match/CityAssetLoader.h"
#include "match/ComputerOpponent.h"
#include "backend/InternetServices.h"
#include "match/InGameQuitCanvas.h"
#include "match/Opponent.h"
#include "platform/app/BuildSettings.h"
#include "platform/app/StateRegistry.h"
#include "shell/NoNetworkCanvas.h"
#include "match/WinWindowCanvas.h"
#include "tests/match/MatchFixture.h"

namespace {

using backend::Black;
using backend::NotSet;
using backend::White;
using match::GameController;
using match::Placing;
using match::Rotating;
using Panels = std::set<std::string>;

TEST_F(MatchFixture, TurnStateMachine) {
  GameController* gc = StartMatch(backend::LocalPVP);
  ASSERT_NE(gc, nullptr);
  struct Step {
    const char* event;
    std::function<void()> act;
    backend::PlayerColor turn;
    match::TurnState state;
    Panels shown;
  };
  const std::vector<Step> steps = {
      {"start", [] {}, White, Placing, {}},
      {"place", [&] { Touch("Hole_00"); engine->Frame(); }, White, Rotating, {"RotatePanel", "UndoPlacementPanel"}},
      {"undo placement", [&] { Touch("UndoPlacementButton"); }, White, Placing, {}},
      {"place elsewhere", [&] { Touch("Hole_11"); engine->Frame(); }, White, Rotating, {"RotatePanel", "UndoPlacementPanel"}},
      {"turn chosen", [&] { Touch("RotateCW_01"); }, White, Rotating, {}},
      {"turn ends", [&] { Advance(0.55); }, White, Rotating, {"UndoRotationPanel", "TurnDonePanel"}},
      {"undo turn", [&] { Touch("UndoRotationButton"); }, White, Rotating, {}},
      {"undo turn ends", [&] { Advance(0.55); }, White, Rotating, {"RotatePanel", "UndoPlacementPanel"}},
      {"turn again", [&] { Touch("RotateACW_10"); Advance(0.55); }, White, Rotating, {"UndoRotationPanel", "TurnDonePanel"}},
      {"confirm", [&] { Touch("TurnDoneButton"); }, Black, Placing, {}},
      {"filled hole", [&] { Touch("Hole_11"); engine->Frame(); }, Black, Placing, {}},
      {"black places", [&] { Touch("Hole_55"); engine->Frame(); }, Black, Rotating, {"RotatePanel", "UndoPlacementPanel"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.event);
    s.act();
    EXPECT_EQ(gc->playerTurn, s.turn);
    EXPECT_EQ(gc->turnState, s.state);
    EXPECT_EQ(VisiblePanels(), s.shown);
  }
  // The confirmed move is the last turn chosen (quadrant "10", anticlockwise); the first turn of
  // "01" was undone, so White's marble still sits at (1, 1).
  EXPECT_EQ(gc->HoleAt(1, 1)->filledBy, White);
  EXPECT_EQ(gc->HoleAt(1, 1)->gameObject()->name, "Hole_11");
  EXPECT_EQ(gc->HoleAt(3, 0)->gameObject()->name, "Hole_32");  // (0, 2) of "10" went to (0, 0)
}

TEST_F(MatchFixture, TurningMovesMarblesAtOnceAndOnlyInItsQuadrant) {
  GameController* gc = StartMatch(backend::LocalPVP);
  Touch("Hole_00");
  engine->Frame();
  Touch("RotateCW_00");
  // The rules see the turn before the animation has ended.
  EXPECT_FALSE(gc->rotationAnimationDone);
  EXPECT_EQ(gc->BoardDigits().substr(0, 6), "001000");
  EXPECT_EQ(gc->HoleAt(0, 2)->gameObject()->name, "Hole_00");
  EXPECT_EQ(gc->HoleAt(1, 1)->gameObject()->name, "Hole_11");  // the centre stays
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) {
      if (r < 3 && c < 3) continue;
      EXPECT_EQ(gc->HoleAt(r, c)->gameObject()->name, "Hole_" + std::to_string(r) + std::to_string(c));
    }
  // The animation takes half a second: growing, turning, shrinking.
  match::QuarterBoard* q = gc->QuarterBoardNamed("00");
  Advance(0.25);
  EXPECT_TRUE(q->isAnimating());
  EXPECT_GT(q->rectTransform().scale.x, 1.1f);
  Advance(0.3);
  EXPECT_TRUE(gc->rotationAnimationDone);
  EXPECT_FLOAT_EQ(q->rectTransform().scale.x, 1.0f);
  EXPECT_NEAR(q->rectTransform().rotation, -90.0f, 0.01f);
  // The holes turned the other way, so marbles stay upright.
  EXPECT_NEAR(Find("Hole_00")->rect.rotation, 90.0f, 0.01f);
}

struct WinCase {
  const char* name;
  std::string board;       // laid before White's turn
  std::string hole, rotate;
  bool decided;
  backend::PlayerColor color;
  bool isDraw;
  size_t winnerHoles;
};

TEST_F(MatchFixture, WinDetectionAfterTheTurn) {
  const std::vector<WinCase> cases = {
      {"row of five", "WWWW.." + std::string(30, '.'), "Hole_04", "RotateCW_11", true, White, false, 5},
      {"row and column crossing",
       "WWWW.." "W....." "W....." "W....." "W....." "......", "Hole_04", "RotateCW_11", true, White, false, 10},
      {"five broken by the turn", "WWWW.." + std::string(30, '.'), "Hole_04", "RotateCW_01", false, NotSet, false, 0},
      {"the turn makes both colours' fives",
       "WWW..." "BBBWB." "...WB." "......" "......" "......", "Hole_55", "RotateCW_01", true, White, true, 10},
      {"the turn completes the opponent's five",
       "......" "BBB.B." "....B." "......" "......" "......", "Hole_55", "RotateCW_01", true, Black, false, 5},
      {"last hole, no five",
       "WWBBWW" "BBWWBB" "WWBBWW" "BBWWBB" "WWBBWW" "BB.WBB", "Hole_52", "RotateCW_00", true, NotSet, true, 0},
      {"last hole makes a five",
       "BWBBWB" "BBBWWB" "BWWWBW" "WWWBWB" "BWWWBW" "BBBWB.", "Hole_55", "RotateCW_11", true, White, false, 5},
  };
  for (const WinCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameController* gc = StartMatch(backend::LocalPVP);
    ASSERT_NE(gc, nullptr);
    Lay(c.board);
    PlayTurn(c.hole, c.rotate);
    ASSERT_EQ(gc->result.has_value(), c.decided) << gc->BoardDigits();
    if (!c.decided) {
      EXPECT_TRUE(gc->isTouchAllowed);
      EXPECT_EQ(gc->playerTurn, Black);
      continue;
    }
    EXPECT_FALSE(gc->isTouchAllowed);
    EXPECT_EQ(gc->result->color, c.color);
    EXPECT_EQ(gc->result->isDraw, c.isDraw);
    EXPECT_EQ(gc->result->winnerHoleCount, c.winnerHoles);
    // The window opens after one effect per listed hole (0.25 s each) and two more seconds.
    double opensAfter = 0.25 * double(c.winnerHoles) + 2.0;
    Advance(opensAfter - 0.1);
    EXPECT_FALSE(Find("WinWindowCanvas")) << "too early";
    EXPECT_EQ(size_t(gc->winParticlesShown), c.winnerHoles);
    Advance(0.2);
    ASSERT_TRUE(Find("WinWindowCanvas"));
    EXPECT_EQ(gc->playerTurn, NotSet);
    auto* window = gc->winWindowCanvas;
    // Two players on one device: the win panel names the winning colour and player.
    EXPECT_EQ(window->shownPanel, c.isDraw ? "draw" : "win");
    if (!c.isDraw) {
      EXPECT_EQ(window->win.title->text, c.color == White ? "White wins" : "Black wins");
      EXPECT_EQ(window->win.winnerName->text, c.color == White ? "Sara" : "Guest");
      EXPECT_EQ(window->win.reason->text, "");
    }
    // A local match has no coins to count: continue can be pressed at once.
    EXPECT_TRUE(window->nextButton->interactable);
    EXPECT_FALSE(window->win.coinPanel->activeSelf());
  }
}

TEST_F(MatchFixture, RunningOutOfTimeLosesForEitherSide) {
  struct Case {
    const char* name;
    bool whiteMovesFirst;
    backend::PlayerColor winner;
  };
  for (const Case& c : {Case{"White's clock", false, Black}, Case{"Black's clock", true, White}}) {
    SCOPED_TRACE(c.name);
    GameController* gc = StartMatch(backend::LocalPVP);
    if (c.whiteMovesFirst) PlayTurn("Hole_00", "RotateCW_11");
    ASSERT_FALSE(gc->result);
    // The side to move has placed and holds the turning controls when its time runs out.
    Touch("Hole_22");
    engine->Frame();
    ASSERT_EQ(VisiblePanels(), (Panels{"RotatePanel", "UndoPlacementPanel"}));
    Advance(59.5);
    EXPECT_FALSE(gc->result);
    EXPECT_LT(gc->timer, 1.0f);
    Advance(1.0);
    ASSERT_TRUE(gc->result);
    EXPECT_EQ(gc->result->color, c.winner);
    EXPECT_FALSE(gc->result->isDraw);
    EXPECT_EQ(gc->result->winnerHoleCount, 0u);
    // The turn in hand ends with the match: its controls go, and a late call changes nothing.
    EXPECT_EQ(VisiblePanels(), Panels{});
    std::string board = gc->BoardDigits();
    gc->RotateQuarterBoardLocal("00", -90);
    gc->MyTurnDone();
    EXPECT_EQ(gc->BoardDigits(), board);
    // No winning holes: the window opens two seconds after the result.
    Advance(gc->result->at + 1.9 - Now());
    EXPECT_FALSE(Find("WinWindowCanvas"));
    Advance(0.2);
    EXPECT_TRUE(Find("WinWindowCanvas"));
    EXPECT_EQ(gc->winWindowCanvas->shownPanel, "win");
    EXPECT_EQ(gc->winWindowCanvas->win.title->text, c.winner == White ? "White wins" : "Black wins");
    EXPECT_EQ(gc->winWindowCanvas->win.reason->text, "Time ran out");
    // Nothing moves after the result: no timer starts again.
    float t = gc->timer;
    Advance(1);
    EXPECT_EQ(gc->timer, t);
  }
}

TEST_F(MatchFixture, ComputerTimingAndChoiceOfOpponent) {
  struct Case {
    const char* name;
    backend::GameMode mode;
    int difficulty;
    const char* city;
    int matchCount;
    AI_Korvish::OpponentKind kind;
    double leastDelay;  // from the confirmation to the computer's marble
    double mostDelay;   // the waits, the longest thinking time of that context, one frame
  };
  using AI_Korvish::OpponentKind;
  const Case cases[] = {
      {"difficulty 1", backend::LocalAI, 1, "1", 0, OpponentKind::Heuristic, 3, 3 + 1 / 60.0},
      {"difficulty 2", backend::LocalAI, 2, "1", 0, OpponentKind::Search, 3, 3 + 0.6 + 1 / 60.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    user->matchCount = c.matchCount;
    GameController* gc = StartMatch(c.mode, c.difficulty, c.city);
    auto* computer = dynamic_cast<match::ComputerOpponent*>(gc->opponent());
    ASSERT_NE(computer, nullptr);
    // Under the virtual clock the search keeps step with the frames: its clock readings, and so
    // its timing, cannot depend on how fast the machine is.
    EXPECT_TRUE(computer->searchInLockstep);
    PlayTurn("Hole_22", "RotateCW_11");
    ASSERT_EQ(gc->playerTurn, Black);
    double confirmed = Now();
    // Touches are ignored while the computer moves.
    Touch("Hole_33");
    EXPECT_EQ(gc->HoleAt(3, 3)->filledBy, NotSet);
    double passed = -1;
    for (int i = 0; i < 60 * 40 && passed < 0; ++i) {
      engine->Frame();
      EXPECT_FALSE(computer->IsSearching()) << "the search left the frame";
      if (gc->playerTurn == White) passed = Now();
    }
    ASSERT_GT(passed, 0) << "the computer never finished its turn";
    ASSERT_TRUE(computer->lastKind);
    EXPECT_EQ(*computer->lastKind, c.kind);
    // Times are sums of frame steps in seconds: allow for their rounding at the boundary.
    EXPECT_GE(gc->lastOpponentPlacementTime - confirmed, c.leastDelay - 1e-6);
    EXPECT_LE(gc->lastOpponentPlacementTime - confirmed, c.mostDelay);
    EXPECT_NEAR(passed - gc->lastOpponentPlacementTime, 2.0, 0.05);
    int blacks = 0;
    for (char d : gc->BoardDigits()) blacks += d == '2';
    EXPECT_EQ(blacks, 1);
    EXPECT_EQ(gc->turnState, Placing);
    EXPECT_FALSE(gc->result);
  }
}

TEST_F(MatchFixture, BackKeyOpensAndClosesTheQuitWindow) {
  GameController* gc = StartMatch(backend::LocalAI);
  Advance(0.2);
  float before = gc->timer;
  engine->input().PressBack();
  engine->Frame();
  engine->Frame();
  EXPECT_TRUE(match::GameScene::instance->isQuitOpen);
  Advance(0.3);
  ASSERT_TRUE(Find("InGameQuitCanvas"));
  EXPECT_TRUE(Find("InGameQuitCanvas")->Find("OfflineText")->activeSelf());
  EXPECT_FALSE(Find("InGameQuitCanvas")->Find("OnlineText")->activeSelf());
  // The board under the window takes no touch.
  Touch("Hole_22");
  EXPECT_EQ(gc->turnState, Placing);
  // The match is not paused.
  EXPECT_LT(gc->timer, before - 0.3f);
  engine->input().PressBack();
  engine->Frame();
  engine->Frame();
  EXPECT_FALSE(match::GameScene::instance->isQuitOpen);
  Advance(0.3);
  EXPECT_FALSE(Find("InGameQuitCanvas"));
  Touch("Hole_22");
  engine->Frame();
  EXPECT_EQ(gc->turnState, Rotating);
}

TEST_F(MatchFixture, CityPicturesDressTheBoard) {
  struct Case {
    const char* map;
    const char* folder;
  };
  for (const Case& c : {Case{"0", ""}, Case{"2", "Hormoz"}, Case{"3", "Esfehan"}, Case{"9", "Shiraz"}}) {
    SCOPED_TRACE(c.map);
    StartMatch(backend::LocalPVP, 1, c.map);
    auto* loader = Find("GameCanvas")->GetComponent<match::CityAssetLoader>();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->loadedFolder, c.folder);
    if (*c.folder) {
      EXPECT_EQ(loader->holes.size(), 36u);
      EXPECT_EQ(loader->holes[0]->sprite, loader->hole);
      EXPECT_EQ(loader->boardBack->sprite, loader->board);
    }
  }
}

}  // namespace

namespace {

TEST_F(MatchFixture, QuitWindowLeavesForTheMenu) {
  StartMatch(backend::LocalPVP);
  engine->input().PressBack();
  Advance(0.4);
  ASSERT_TRUE(Touch("QuitGame"));
  Advance(1.5);
  EXPECT_EQ(engine->scenes().OpenSceneNames(), (std::vector<std::string>{"BackgroundScene", "StartScene"}));
  EXPECT_EQ(match::GameController::instance, nullptr);
}

TEST_F(MatchFixture, OpponentMovesAndLeavingInAnOnlineMatch) {
  GameController* gc = StartMatch(backend::Online);
  // White (this device) moves; the room hands the turn to both devices (the ChangeTurn message),
  // and the opponent's placement and turn arrive afterwards.
  PlayTurn("Hole_00", "RotateCW_11");
  EXPECT_EQ(gc->playerTurn, White) << "an online turn passes by the message, not by the confirmation";
  gc->ChangeTurn();
  ASSERT_EQ(gc->playerTurn, Black);
  gc->PlaceMarble(0, 1);
  EXPECT_EQ(gc->HoleAt(0, 1)->filledBy, Black);
  gc->PlaceMarble(0, 1);  // a filled hole is left alone
  gc->RotateQuarterBoard("00", 90);
  // The holes are remapped at once, the animation follows half a second later.
  EXPECT_EQ(gc->HoleAt(1, 0)->filledBy, Black);
  EXPECT_EQ(gc->HoleAt(2, 0)->filledBy, White);
  EXPECT_EQ(gc->BoardDigits().substr(0, 18), "000000" "200000" "100000");
  Advance(0.45);
  EXPECT_FALSE(gc->QuarterBoardNamed("00")->isAnimating());
  Advance(0.1);
  EXPECT_TRUE(gc->QuarterBoardNamed("00")->isAnimating());
  gc->OnPlayerLeftRoom();
  Advance(1.9);
  EXPECT_FALSE(gc->result);
  Advance(0.2);
  ASSERT_TRUE(gc->result);
  EXPECT_EQ(gc->result->color, White);
}

// An opponent elsewhere plugs in through the seam alone: it hears of our confirmed moves, starts
// its clock, plays its move and passes the turn through the link it is handed.
struct ScriptedOpponent final : platform::Component, match::Opponent {
  std::vector<AI_Korvish::MatchMove> heard;
  int turnsBegun = 0, ownTurnsBegun = 0;
  void TurnBegins(const AI_Korvish::MatchState&) override { ++turnsBegun; }
  void OwnTurnBegins() override { ++ownTurnsBegun; }
  void TurnConfirmed(const AI_Korvish::MatchMove& move) override {
    heard.push_back(move);
    link.endTurn();  // as the room's echo of the turn would
  }
  void Describe(nlohmann::json& state) const override { state["scripted"] = true; }
};

TEST_F(MatchFixture, AnOpponentPlugsInThroughTheSeam) {
  user->currentMode = backend::Online;
  auto op = engine->scenes().LoadSceneAsync("GameScene", platform::LoadSceneMode::Single);
  while (!op->isDone) engine->Frame();
  GameController* gc = GameController::instance;
  ScriptedOpponent* remote = nullptr;
  gc->opponentFor = [&remote](backend::GameMode, platform::GameObject* host) {
    remote = host->AddComponent<ScriptedOpponent>();
    return remote;
  };
  gc->SetPlayersSprites();
  gc->StartGame();
  engine->Frame();
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->ownTurnsBegun, 1);
  PlayTurn("Hole_00", "RotateCW_11");
  ASSERT_EQ(remote->heard.size(), 1u);
  EXPECT_EQ(remote->heard[0], (AI_Korvish::MatchMove{0, 0, "11", -90}));
  EXPECT_EQ(gc->playerTurn, Black);
  engine->Frame();
  EXPECT_EQ(remote->turnsBegun, 1);
  // Nothing runs on the opponent's turn until it acts: no clock, no touch.
  const float stopped = gc->timer;
  Advance(1);
  EXPECT_EQ(gc->timer, stopped);
  Touch("Hole_33");
  EXPECT_EQ(gc->HoleAt(3, 3)->filledBy, NotSet);
  remote->link.startClock(0);
  // Passing the turn without a move changes nothing: the turn and its clock stay.
  remote->link.endTurn();
  EXPECT_EQ(gc->playerTurn, Black);
  Advance(0.1);
  EXPECT_LT(gc->timer, 60 - 0.05f);
  remote->link.play(AI_Korvish::MatchMove{0, 1, "00", 90});
  EXPECT_EQ(gc->HoleAt(1, 0)->filledBy, Black);  // placed at (0, 1), turned at once to (1, 0)
  Advance(0.6);
  EXPECT_LT(gc->timer, 60 - 0.5f);
  remote->link.endTurn();
  EXPECT_EQ(gc->playerTurn, White);
  EXPECT_EQ(gc->state().moves().size(), 2u);
  EXPECT_EQ(gc->BoardDigits().substr(0, 18), "000000" "200000" "100000");
  // A move that does not fit the board is refused and changes nothing.
  engine->Frame();
  PlayTurn("Hole_55", "RotateACW_01");
  remote->link.play(AI_Korvish::MatchMove{1, 0, "00", 90});
  EXPECT_EQ(gc->state().phase(), AI_Korvish::TurnPhase::Placing);
  EXPECT_EQ(remote->heard.size(), 2u);
  EXPECT_TRUE(platform::StateRegistry::Get().Collect().value("scripted", false));
}

// The match takes its setup once, where its scene is built: whatever the player state is set to
// afterwards (the menu's next match, an opponent's late details), the screens, the quit window and
// the result keep the match they started with, never a mix of two.
TEST_F(MatchFixture, TheMatchKeepsTheSetupItStartedWith) {
  GameController* gc = StartMatch(backend::LocalPVP);
  ASSERT_TRUE(gc);
  user->SetUpMatch({.mode = backend::Online, .color = Black, .opponent = {"Omid", 3, 90}, .matchId = 5});
  auto* screen = match::GameScene::instance;
  gc->SetPlayersSprites();
  EXPECT_EQ(screen->enemyAlias->text, "Guest");
  EXPECT_EQ(gc->myColor, White);
  EXPECT_EQ(gc->enemyAvatarID, 12);
  engine->input().PressBack();
  engine->Frame();
  engine->Frame();
  Advance(0.3);
  ASSERT_TRUE(Find("InGameQuitCanvas"));
  EXPECT_TRUE(Find("InGameQuitCanvas")->Find("OfflineText")->activeSelf()) << "a local match costs nothing to leave";
  Touch("CancelQuit");
  Advance(0.3);
  EXPECT_FALSE(Find("InGameQuitCanvas"));
  Lay("WWWW.." + std::string(30, '.'));
  PlayTurn("Hole_04", "RotateCW_11");
  ASSERT_TRUE(gc->result);
  Advance(0.25 * 5 + 2.1);
  auto* window = gc->winWindowCanvas;
  ASSERT_EQ(window->shownPanel, "win");
  EXPECT_EQ(window->win.title->text, "White wins");
  EXPECT_EQ(window->win.winnerName->text, "Sara");
  EXPECT_EQ(window->win.myAlias->text, "Sara");
  EXPECT_EQ(window->win.enemyAlias->text, "Guest");
  EXPECT_FALSE(window->win.coinPanel->activeSelf()) << "no coins in a local match";
  EXPECT_EQ(gc->mode(), backend::LocalPVP);
}

// The holes always show the rules' position, whatever the turns did to their places.
TEST_F(MatchFixture, TheHolesShowTheRulesPosition) {
  GameController* gc = StartMatch(backend::LocalPVP);
  const std::pair<const char*, const char*> turns[] = {
      {"Hole_00", "RotateCW_00"}, {"Hole_01", "RotateACW_00"}, {"Hole_14", "RotateCW_01"},
      {"Hole_33", "RotateACW_11"}, {"Hole_44", "RotateCW_10"}, {"Hole_52", "RotateCW_11"},
  };
  for (const auto& [hole, rotate] : turns) {
    SCOPED_TRACE(hole);
    PlayTurn(hole, rotate);
    Advance(0.2);
    for (match::Hole* h : gc->holes)
      EXPECT_EQ(int(h->filledBy), int(gc->state().ColorAt(h->xPos, h->yPos))) << h->gameObject()->name;
  }
  EXPECT_EQ(gc->state().moves().size(), 6u);
}

TEST_F(MatchFixture, ResultWindowPaysAndCountsCoinsInADisguisedMatch) {
  struct Case {
    const char* name;
    bool isWinner, isDraw;
    int prize, paid;
    double pressableAfter;  // 2 s, then 50 steps of at least 0.02 s (two 60 Hz frames each)
  };
  const Case cases[] = {{"win", true, false, 100, 100, 3.8}, {"draw", false, true, 5, 4, 3.8},
                        {"loss", false, false, 100, 0, 2.05}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cities->SetCities({backend::City{"2", "Hormoz", 50, c.prize}});
    user->currencyCount = 300;
    GameController* gc = StartMatch(backend::FakeOnline, 1, "2");
    auto* w = gc->winWindowCanvas;
    w->ShowWinWindow();
    w->Initialize(c.isWinner, c.isDraw);
    EXPECT_FALSE(w->nextButton->interactable);
    Advance(1.9);
    EXPECT_EQ(user->currencyCount, 300);
    Advance(0.15);
    EXPECT_EQ(user->currencyCount, 300 + c.paid);  // paid before the count runs
    if (c.paid) {
      Advance(c.pressableAfter - 2.05 - 0.3);
      EXPECT_FALSE(w->nextButton->interactable) << "the count is still running";
      Advance(0.3);
    }
    EXPECT_TRUE(w->nextButton->interactable);
    if (c.paid) {
      platform::Text* count = c.isDraw ? w->draw.myCoinCount : w->win.myCoinCount;
      platform::Text* reward = c.isDraw ? w->draw.myReward : w->win.myReward;
      EXPECT_EQ(count->text, std::to_string(300 + c.paid));
      EXPECT_EQ(reward->text, "+" + std::to_string(c.paid));  // what was won, never "0"
    }
  }
}

TEST_F(MatchFixture, TheCollarBesideEachNameIsTheColourThatSidePlays) {
  // The picture cache hands out one picture per path, so the collar's picture tells its colour.
  auto pictureOf = [&](const char* path) {
    platform::GameObject* probe = engine->scenes().persistentScene().CreateObject("Probe");
    auto* img = probe->AddComponent<platform::Image>();
    img->SetSprite(path);
    return img->sprite;
  };
  struct Case {
    backend::PlayerColor mine;
    const char *playerCollar, *enemyCollar;
  } cases[] = {{backend::White, "Match/marble_white_base", "Match/marble_black_base"},
               {backend::Black, "Match/marble_black_base", "Match/marble_white_base"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playerCollar);
    user->thisTurnColor = c.mine;
    GameController* gc = StartMatch(backend::Online, 1, "2");
    ASSERT_TRUE(gc);
    auto* screen = match::GameScene::instance;
    ASSERT_TRUE(screen->playerColorMarker && screen->enemyColorMarker);
    EXPECT_EQ(screen->playerColorMarker->sprite, pictureOf(c.playerCollar));
    EXPECT_EQ(screen->enemyColorMarker->sprite, pictureOf(c.enemyCollar));
  }
}

TEST_F(MatchFixture, TheResultWindowWritesCoinsInTheDigitsOfTheBuild) {
  struct Case {
    const char* language;
    const char *coinsBefore, *coinsAfter, *reward;
  } cases[] = {{"en", "300", "400", "+100"}, {"fa", "۳۰۰", "۴۰۰", "+۱۰۰"}};
  const std::string before = platform::BuildSettings::Current().language;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    platform::BuildSettings::Current().language = c.language;
    cities->SetCities({backend::City{"2", "Hormoz", 50, 100}});
    user->currencyCount = 300;
    GameController* gc = StartMatch(backend::FakeOnline, 1, "2");
    auto* w = gc->winWindowCanvas;
    w->ShowWinWindow();
    w->Initialize(true, false);
    Advance(0.1);
    EXPECT_EQ(w->win.myCoinCount->text, c.coinsBefore);
    Advance(4);
    EXPECT_EQ(w->win.myCoinCount->text, c.coinsAfter);
    EXPECT_EQ(w->win.myReward->text, c.reward);
  }
  platform::BuildSettings::Current().language = before;
}

}  // namespace
