#include "match/GameController.h"

#include <stdexcept>

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"
#include "economy/AvatarManager.h"
#include "backend/rooms/RoomService.h"
#include "lobby/AnalyticsManager.h"
#include "lobby/CityManager.h"
#include "lobby/FriendsManager.h"
#include "lobby/online/MatchEvents.h"
#include "lobby/SceneHandler.h"
#include "match/GameScene.h"
#include "match/InGameQuitCanvas.h"
#include "match/MarbleInGame.h"
#include "match/RotatePanel.h"
#include "match/WinWindowCanvas.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/system/Random.h"
#include "platform/ui/Input.h"
#include "platform/system/Log.h"
#include "rules/AI.h"
#include "rules/Diagnostics.h"
#include "rules/Fives.h"
#include "rules/heuristic/AI.h"
#include "shell/BlockCanvas.h"
#include "shell/NoNetworkCanvas.h"
#include "shell/SoundManager.h"
#include "shell/TransparentCanvas.h"

namespace match {

using namespace platform;
using backend::Black;
using backend::NotSet;
using backend::PlayerColor;
using backend::UserManager;
using backend::White;

GameController* GameController::instance = nullptr;

const char* TurnStateName(TurnState s) {
  switch (s) {
    case Nothing: return "Nothing";
    case Placing: return "Placing";
    case Rotating: return "Rotating";
  }
  return "Nothing";
}

namespace {
GameScene* Screen() { return GameScene::instance; }
shell::SoundManager* Sound() { return shell::SoundManager::instance; }
double Now() { return MicrosToSeconds(Engine::Get().clock().gameTime()); }
}  // namespace

GameController::GameController() { instance = this; }

GameController::~GameController() {
  // The search may be running on its worker; it must let go before the clock it reads goes.
  searchAI_.reset();
  if (instance == this) {
    instance = nullptr;
    StateRegistry::Get().Unregister("match");
  }
}

void GameController::Awake() {
  instance = this;
  // The opponents' diagnostic lines belong in the game's debug log, not on standard output.
  RulesDiagnostics::SetSink([](RulesDiagnostics::Channel channel, std::string_view text) {
    if (channel == RulesDiagnostics::Channel::LogError) Log::Error(text);
    else Log::Line(text);
  });
  StateRegistry::Get().Register("match", [] {
    nlohmann::json j = nlohmann::json::object();
    auto* gc = GameController::instance;
    if (!gc) return j;
    j["mode"] = backend::GameModeName(gc->mode());
    j["playerTurn"] = backend::PlayerColorName(gc->playerTurn);
    j["turnState"] = TurnStateName(gc->turnState);
    j["isTouchAllowed"] = gc->isTouchAllowed;
    j["timer"] = gc->timer;
    j["board"] = gc->BoardDigits();
    // The hole object at each place, row by row, so a script can touch a place by its name.
    nlohmann::json names = nlohmann::json::array();
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 6; ++c) {
        Hole* h = gc->HoleAt(r, c);
        names.push_back(h ? h->gameObject()->name : "");
      }
    j["boardHoles"] = names;
    j["rotationAnimationDone"] = gc->rotationAnimationDone;
    if (gc->result)
      j["result"] = {{"color", backend::PlayerColorName(gc->result->color)}, {"isDraw", gc->result->isDraw}};
    if (gc->lastOpponent)
      j["lastOpponent"] = *gc->lastOpponent == AI_Korvish::OpponentKind::Heuristic ? "heuristic" : "search";
    return j;
  });
}

bool GameController::isSearching() const { return searchAI_ && searchAI_->IsSearching(); }

GameMode GameController::mode() const {
  return UserManager::instance ? UserManager::instance->currentMode : backend::LocalPVP;
}

// ---- set-up and start ----

void GameController::SetPlayersSprites() {
  auto* u = UserManager::instance;
  if (!u) return;
  myAvatarID = u->avatarID;
  myColor = u->thisTurnColor;
  enemyAvatarID = u->otherPlayerAvatarID;
  if (myColor == White) enemyColor = Black;
  else if (myColor == Black) enemyColor = White;
  if (auto* a = economy::AvatarManager::instance) {
    myAvatarBallSprite = a->GetSprite(myAvatarID);
    enemyAvatarBallSprite = a->GetSprite(enemyAvatarID);
  } else {
    myAvatarBallSprite = economy::AvatarManager::PicturePath(myAvatarID);
    enemyAvatarBallSprite = economy::AvatarManager::PicturePath(enemyAvatarID);
  }
  if (auto* gs = Screen()) {
    gs->SetPlayerAvatar(myAvatarBallSprite);
    gs->SetEnemyAvatar(enemyAvatarBallSprite);
    gs->SetPlayerAlias();
    gs->SetEnemyAlias();
  }
}

void GameController::StartGame() {
  if (shell::BlockCanvas::instance) shell::BlockCanvas::instance->Unblock();
  playerTurn = White;
  turnState = Placing;
  timer = timePerTurn;
  if (auto* a = lobby::AnalyticsManager::instance) {
    bool friends = lobby::FriendsManager::instance && lobby::FriendsManager::instance->isThisFriendsMatch;
    if (auto opponent = lobby::AnalyticsManager::OpponentOfCurrentMatch(friends)) a->SendStartMatchEvent(*opponent);
  }
  StartRoutine(UnloadLoadingSceneAfter(2));
  // An opponent who left after the handshake but before the start: the match is won as if it had
  // left during play.
  if (mode() == backend::Online)
    if (auto* rooms = backend::rooms::RoomService::Current(); rooms && rooms->PlayerCount() < 2) OnPlayerLeftRoom();
}

Routine GameController::UnloadLoadingSceneAfter(double seconds) {
  if (auto* s = Sound()) s->PlayGameMusic();
  co_await WaitForSeconds(seconds);
  if (Engine::Get().scenes().GetSceneByName(lobby::SceneHandler::_Loading))
    Engine::Get().scenes().UnloadSceneAsync(lobby::SceneHandler::_Loading);
}

// ---- frame step ----

void GameController::Update() {
  if (!isTouchAllowed) return;
  searchClock_.Set(MicrosToSeconds(Engine::Get().clock().realTime()));
  switch (mode()) {
    case backend::Online:
      // Moves of the other colour arrive as messages; this device only plays its own colour.
      if (playerTurn == NotSet || playerTurn != myColor) return;
      if (!timerStarted) {
        timerStarted = true;
        StartPlayerTimer();
        // The opponent's device runs the same countdown as its enemy timer.
        if (auto* events = lobby::MatchEvents::instance) events->RE_StartEnemyTimer();
      }
      break;
    case backend::LocalPVP:
      if (playerTurn == NotSet) return;
      if (!timerStarted) {
        timerStarted = true;
        if (playerTurn == myColor) StartPlayerTimer();
        else StartEnemyTimer();
      }
      break;
    case backend::LocalAI:
    case backend::FakeOnline:
      if (playerTurn == NotSet) return;
      if (playerTurn != myColor) {
        if (!timerStarted) {
          timerStarted = true;
          StartEnemyTimer();
          AIMakeDecision();
        }
        return;
      }
      if (!timerStarted) {
        timerStarted = true;
        StartPlayerTimer();
      }
      break;
    default:
      return;
  }
  HandleTouch();
}

void GameController::HandleTouch() {
  if (turnState == Placing) {
    Vec2 where;
    if (!Engine::Get().input().GetPointerUp(&where)) return;
    rotatePanelIsOn = false;
    GameObject* board = Screen() ? Screen()->board : nullptr;
    for (const Hit& hit : Engine::Get().HitTest(where)) {
      // A window or dimming layer over the board takes the touch itself.
      bool onBoard = false;
      for (GameObject* o = hit.object; o; o = o->parent())
        if (o == board) onBoard = true;
      if (board && !onBoard) return;
      if (hit.tag == "Hole") {
        if (auto* h = hit.object->GetComponent<Hole>()) PlaceMarbleLocal(h);
        return;
      }
    }
    return;
  }
  if (turnState == Rotating && !rotatePanelIsOn) {
    rotatePanelIsOn = true;
    ShowRotatePanel();
  }
}

// ---- placing ----

GameObject* GameController::SpawnEffect(GameObject* effectTemplate, Hole* hole) {
  if (!effectTemplate || !hole) return nullptr;
  GameObject* fx = Instantiate(effectTemplate, hole->gameObject());
  fx->rect.anchorMin = fx->rect.anchorMax = {0.5f, 0.5f};
  fx->rect.position = {0, 0};
  fx->SetActive(true);
  return fx;
}

void GameController::PlaceMarbleLocal(Hole* hole) {
  if (!hole) return;
  holeToFill = hole;
  xPos = hole->xPos;
  yPos = hole->yPos;
  if (hole->isFilled) return;
  GameMode m = mode();
  hole->isFilled = true;
  hole->filledBy = m == backend::Online ? myColor : playerTurn;
  bool whiteMoves = m == backend::Online ? myColor == White : playerTurn == White;
  GameObject* marbleTemplate = whiteMoves ? whiteMarble : blackMarble;
  const std::string& sprite =
      m == backend::Online ? myAvatarBallSprite : (playerTurn == White ? myAvatarBallSprite : enemyAvatarBallSprite);
  tempMarble = nullptr;
  if (marbleTemplate) {
    tempMarble = Instantiate(marbleTemplate, hole->gameObject());
    tempMarble->name = "Marble";
    tempMarble->rect.anchorMin = tempMarble->rect.anchorMax = {0.5f, 0.5f};
    tempMarble->rect.position = {0, 0};
    tempMarble->rect.rotation = 0;
    tempMarble->SetActive(true);
    if (auto* mg = tempMarble->GetComponent<MarbleInGame>()) mg->SetAvatarImage(sprite);
  }
  if (m != backend::Online && playerTurn == Black) SpawnEffect(lastPlacedParticle, hole);
  SpawnEffect(dustParticle, hole);
  if (auto* s = Sound()) s->PlayPlaceMarble();
  turnState = Rotating;
  bool computerPlaced = (m == backend::LocalAI || m == backend::FakeOnline) && playerTurn == Black;
  if (computerPlaced) lastComputerPlacementTime = Now();
  else if (auto* gs = Screen()) gs->ShowUndoPlacementPanel(true);
}

void GameController::PlaceMarble(int row, int column) {
  Hole* hole = HoleAt(row, column);
  if (!hole || hole->isFilled) return;
  hole->isFilled = true;
  hole->filledBy = enemyColor;
  if (GameObject* t = enemyColor == White ? whiteMarble : blackMarble) {
    GameObject* m = Instantiate(t, hole->gameObject());
    m->name = "Marble";
    m->rect.anchorMin = m->rect.anchorMax = {0.5f, 0.5f};
    m->rect.position = {0, 0};
    m->SetActive(true);
    if (auto* mg = m->GetComponent<MarbleInGame>()) mg->SetAvatarImage(enemyAvatarBallSprite);
  }
  SpawnEffect(dustParticle, hole);
  SpawnEffect(lastPlacedParticle, hole);
  if (auto* s = Sound()) s->PlayPlaceMarble();
}

void GameController::RotateQuarterBoard(const std::string& quarterBoard, int angle) {
  StartRoutine(RotateQuarterBoardStartWithDelay(quarterBoard, angle));
}

void GameController::OnPlayerLeftRoom() {
  // Before the match has begun (still on the loading screen) a departure is the loading screen's
  // to handle: it gives the match up; only a started match is won this way.
  if (mode() != backend::Online || !isTouchAllowed || playerTurn == NotSet) return;
  playerTimerRoutine.Stop();
  enemyTimerRoutine.Stop();
  StartRoutine(ShowMyselfAsWinner());
}

Routine GameController::ShowMyselfAsWinner() {
  co_await WaitForSeconds(2);
  ShowWinner(myColor, false, {});
}

void GameController::LeaveRoomAfterSeconds(int seconds) { StartRoutine(LeaveRoomAfterSecondsRoutine(seconds)); }

Routine GameController::LeaveRoomAfterSecondsRoutine(int seconds) {
  co_await WaitForSeconds(seconds);
  LeaveRoom();
}

void GameController::UndoMarblePlacement() {
  if (turnState != Rotating || !holeToFill || !isTouchAllowed) return;
  if (tempMarble) Destroy(tempMarble);
  tempMarble = nullptr;
  turnState = Placing;
  holeToFill->Empty();
  if (auto* gs = Screen()) {
    gs->ShowRotatePanel(false);
    gs->ShowUndoPlacementPanel(false);
  }
}

// ---- turning ----

QuarterBoard* GameController::QuarterBoardNamed(const std::string& name) const {
  for (QuarterBoard* q : quarterBoards)
    if (q && q->boardNum == name) return q;
  return nullptr;
}

void GameController::RotateQuarterBoardLocal(const std::string& quarterBoard, int angle) {
  QuarterBoard* q = QuarterBoardNamed(quarterBoard);
  if (!q || turnState != Rotating || !isTouchAllowed) return;
  quarterBoardToRotateString = quarterBoard;
  quarterBoardToRotate = q;
  angleToRotate = angle;
  rotationAnimationDone = false;
  q->RotateThisBoardBy(angle);
  q->SetNewHolePositions(angle == -90);
  if (auto* gs = Screen()) {
    gs->ShowRotatePanel(false);
    gs->ShowUndoPlacementPanel(false);
  }
  StartRoutine(RotateBoardDoneEnumerator());
}

Routine GameController::RotateBoardDoneEnumerator() {
  co_await WaitUntil([this] { return rotationAnimationDone; });
  if (auto* gs = Screen()) {
    gs->ShowUndoRotationPanel(true);
    gs->ShowTurnDonePanel(true);
  }
}

void GameController::UndoRotation() {
  if (!quarterBoardToRotate || !isTouchAllowed) return;
  rotationAnimationDone = false;
  angleToRotate = -angleToRotate;
  quarterBoardToRotate->RotateThisBoardBy(angleToRotate);
  quarterBoardToRotate->SetNewHolePositions(angleToRotate == -90);
  if (auto* gs = Screen()) {
    gs->ShowUndoRotationPanel(false);
    gs->ShowTurnDonePanel(false);
  }
  StartRoutine(UndoRotationDoneEnumerator());
}

Routine GameController::UndoRotationDoneEnumerator() {
  co_await WaitUntil([this] { return rotationAnimationDone; });
  if (auto* gs = Screen()) {
    if (turnState == Rotating) {
      gs->ShowRotatePanel(true);
      gs->ShowUndoPlacementPanel(true);
    }
  }
}

Routine GameController::RotateQuarterBoardStartWithDelay(std::string quarterBoard, int angle) {
  QuarterBoard* q = QuarterBoardNamed(quarterBoard);
  if (!q) {
    backend::LogError("no quadrant named " + quarterBoard);
    co_return;
  }
  q->SetNewHolePositions(angle == -90);
  co_await WaitForSeconds(0.5);
  q->RotateThisBoardBy(angle);
}

// ---- confirming and changing turn ----

void GameController::MyTurnDone() {
  if (!isTouchAllowed) return;
  switch (mode()) {
    case backend::LocalPVP:
    case backend::LocalAI:
      ChangeTurn();
      break;
    case backend::FakeOnline: {
      auto* net = backend::InternetServices::instance;
      if (!net) {
        ChangeTurn();
        break;
      }
      Ref<GameController> self(this);
      net->TestInternetAccess([self](bool connected) {
        GameController* gc = self.get();
        if (!gc) return;
        auto* notice = shell::NoNetworkCanvas::instance;
        if (connected) {
          gc->ChangeTurn();
          if (notice && notice->isShowing) notice->HideNoNetwork();
        } else {
          if (notice && !notice->isShowing) notice->ShowNoNetwork();
          // The turn stays open: the confirm controls come back for another try.
          if (auto* gs = Screen()) {
            gs->ShowTurnDonePanel(true);
            gs->ShowUndoRotationPanel(true);
          }
        }
      });
      break;
    }
    case backend::Online: {
      auto* net = backend::InternetServices::instance;
      Ref<GameController> self(this);
      auto send = [self](bool connected) {
        GameController* gc = self.get();
        if (!gc) return;
        auto* notice = shell::NoNetworkCanvas::instance;
        if (connected) {
          // Both devices change the turn when the room service delivers ChangeTurn to all.
          if (auto* events = lobby::MatchEvents::instance) {
            events->RE_PlaceAndRotate(gc->xPos, gc->yPos, gc->quarterBoardToRotateString, gc->angleToRotate);
            events->RE_ChangeTurn();
          }
          if (notice && notice->isShowing) notice->HideNoNetwork();
        } else {
          if (notice && !notice->isShowing) notice->ShowNoNetwork();
          if (auto* gs = Screen()) {
            gs->ShowTurnDonePanel(true);
            gs->ShowUndoRotationPanel(true);
          }
        }
      };
      if (net) net->TestInternetAccess(send);
      else send(true);
      break;
    }
    default:
      break;
  }
}

void GameController::ChangeTurn() {
  timerStarted = false;
  playerTimerRoutine.Stop();
  enemyTimerRoutine.Stop();
  if (auto* gs = Screen()) {
    gs->ShowEnemyTurnGlow(false);
    gs->ShowPlayerTurnGlow(false);
    gs->SetPlayerTimer(1);
    gs->SetEnemeyTimer(1);
  }
  CheckForWinCondition();
  playerTurn = playerTurn == White ? Black : White;
  turnState = Placing;
  holeToFill = nullptr;
  tempMarble = nullptr;
  quarterBoardToRotate = nullptr;
}

// ---- timers ----

void GameController::StartPlayerTimer() { playerTimerRoutine = StartRoutine(StartPlayerTimerRoutine()); }
void GameController::StartEnemyTimer() { enemyTimerRoutine = StartRoutine(StartEnemyTimerRoutine()); }

Routine GameController::StartPlayerTimerRoutine() {
  if (auto* gs = Screen()) gs->ShowPlayerTurnGlow(true);
  timer = timePerTurn;
  co_await NextFrame{};
  for (;;) {
    timer -= float(MicrosToSeconds(Engine::Get().clock().deltaTime()));
    if (auto* gs = Screen()) gs->SetPlayerTimer(std::max(0.0f, timer / timePerTurn));
    if (timer <= 0) {
      ShowWinner(enemyColor, false, {});
      co_return;
    }
    co_await NextFrame{};
  }
}

Routine GameController::StartEnemyTimerRoutine() {
  if (auto* gs = Screen()) gs->ShowEnemyTurnGlow(true);
  timer = timePerTurn;
  co_await NextFrame{};
  for (;;) {
    timer -= float(MicrosToSeconds(Engine::Get().clock().deltaTime()));
    if (auto* gs = Screen()) gs->SetEnemeyTimer(std::max(0.0f, timer / timePerTurn));
    if (timer <= 0) {
      ShowWinner(myColor, false, {});
      co_return;
    }
    co_await NextFrame{};
  }
}

// ---- the computer's turn ----

void GameController::AIMakeDecision() { aiRoutine_ = StartRoutine(AIMakeDecisionRoutine()); }

void GameController::ShowRotatePanel() {
  if (auto* gs = Screen())
    if (gs->rotatePanel)
      if (auto* rp = gs->rotatePanel->GetComponent<RotatePanel>()) rp->Initialize();
}

Routine GameController::AIMakeDecisionRoutine() {
  computerTurnStartTime = Now();
  co_await WaitForSeconds(3);
  GameMode m = mode();
  if (m == backend::FakeOnline) co_await WaitForSeconds(Random::Range(3, 11));
  if (!isTouchAllowed) co_return;

  Grid grid = BoardGrid();
  AI_Korvish::DecisionContext ctx;
  ctx.mode = static_cast<AI_Korvish::GameMode>(int(m));
  auto* cities = lobby::CityManager::instance;
  ctx.city = cities ? cities->currentMap : "4";
  ctx.difficulty = cities ? cities->currentDifficulty : 1;
  ctx.matchCount = UserManager::instance ? UserManager::instance->matchCount : 0;
  AI_Korvish::OpponentKind kind = AI_Korvish::ChooseOpponent(ctx);
  lastOpponent = kind;

  int row = -1, column = -1, direction = 0;
  std::string subBoardString;
  if (kind == AI_Korvish::OpponentKind::Heuristic) {
    try {
      KorvishAI::AI heuristic;
      KorvishAI::DataType move = heuristic.decisionMaker(grid, 2);
      move.setSubBoardString();
      row = move.row;
      column = move.column;
      direction = move.direction;
      subBoardString = move.subBoardString;
    } catch (const std::exception& e) {
      backend::LogError(std::string("the heuristic opponent found no move: ") + e.what());
    }
  } else {
    if (!searchAI_) searchAI_ = std::make_unique<AI_Korvish::AI>(AI_Korvish::DefaultRandom(), searchClock_);
    bool begun = false;
    try {
      searchAI_->BeginDecision(2, grid, 1, ctx);
      begun = true;
    } catch (const std::exception& e) {
      backend::LogError(std::string("the search opponent could not start: ") + e.what());
    }
    bool decided = false;
    while (begun) {
      if (!isTouchAllowed) {
        searchAI_->CancelDecision();
        co_return;
      }
      searchClock_.Set(MicrosToSeconds(Engine::Get().clock().realTime()));
      try {
        decided = searchAI_->StepDecision();
      } catch (const std::exception& e) {
        backend::LogError(std::string("the search opponent failed: ") + e.what());
        break;
      }
      if (decided) break;
      co_await NextFrame{};
    }
    if (decided && searchAI_->lastMove) {
      row = searchAI_->lastMove->row;
      column = searchAI_->lastMove->column;
      direction = searchAI_->lastMove->direction;
      subBoardString = searchAI_->lastMove->subBoardString;
    }
  }
  if (!isTouchAllowed) co_return;
  Hole* hole = row >= 0 ? HoleAt(row, column) : nullptr;
  if (!hole || hole->isFilled || !QuarterBoardNamed(subBoardString)) {
    // With no move the computer's clock runs on and the time rule ends the match.
    backend::LogError("the computer returned no playable move");
    co_return;
  }
  PlaceMarbleLocal(hole);
  StartRoutine(RotateQuarterBoardStartWithDelay(subBoardString, direction == 0 ? 90 : -90));
  co_await WaitForSeconds(2);
  if (!isTouchAllowed) co_return;
  ChangeTurn();
}

// ---- the board ----

Hole* GameController::HoleAt(int row, int column) const {
  for (Hole* h : holes)
    if (h && h->xPos == row && h->yPos == column) return h;
  return nullptr;
}

Grid GameController::BoardGrid() const {
  Grid g{};
  for (Hole* h : holes)
    if (h && h->xPos >= 0 && h->xPos < 6 && h->yPos >= 0 && h->yPos < 6) g[h->xPos][h->yPos] = int(h->filledBy);
  return g;
}

std::string GameController::BoardDigits() const {
  Grid g = BoardGrid();
  std::string s;
  for (auto& row : g)
    for (int v : row) s += char('0' + v);
  return s;
}

// ---- win detection and the end ----

void GameController::CheckForWinCondition() {
  std::vector<AI_Korvish::Five> fives =
      AI_Korvish::FindFives(AI_Korvish::BoardHelper::oldBoardToBitBoards(BoardGrid(), AI_Korvish::White));
  if (fives.empty()) {
    for (Hole* h : holes)
      if (h && !h->isFilled) return;
    ShowWinner(NotSet, true, {});
    return;
  }
  PlayerColor color = PlayerColor(fives.front().color);
  bool isDraw = false;
  std::vector<Hole*> winnerHoles;
  for (const AI_Korvish::Five& f : fives) {
    if (f.color != fives.front().color) isDraw = true;
    for (const AI_Korvish::Cell& c : f.cells) winnerHoles.push_back(HoleAt(c.first, c.second));
  }
  ShowWinner(color, isDraw, std::move(winnerHoles));
}

void GameController::ShowWinner(PlayerColor color, bool isDraw, std::vector<Hole*> winnerHoles) {
  // Only the first decision counts: a time-out in the same frame as a five cannot decide again.
  if (!isTouchAllowed) return;
  isTouchAllowed = false;
  result = Result{color, isDraw, winnerHoles.size(), Now()};
  // A result ends the turn in hand too: no control may change the board after it.
  if (auto* gs = Screen()) {
    gs->ShowRotatePanel(false);
    gs->ShowUndoPlacementPanel(false);
    gs->ShowUndoRotationPanel(false);
    gs->ShowTurnDonePanel(false);
  }
  float timeToWait = 0;
  if (!winnerHoles.empty()) {
    timeToWait = timeBetweenShowingEachParticle * float(winnerHoles.size());
    StartRoutine(ShowWinnerHoleParticles(winnerHoles));
  }
  StartRoutine(ShowWinWindow(color, isDraw, timeToWait));
}

Routine GameController::ShowWinnerHoleParticles(std::vector<Hole*> winnerHoles) {
  if (winnerHoles.empty()) co_return;
  backend::LogLine("WinnerHoles Count: " + std::to_string(winnerHoles.size()));
  std::vector<Ref<Hole>> refs(winnerHoles.begin(), winnerHoles.end());
  for (auto& h : refs) {
    co_await WaitForSeconds(timeBetweenShowingEachParticle);
    if (Hole* hole = h.get()) {
      SpawnEffect(winParticle, hole);
      ++winParticlesShown;
    }
  }
}

Routine GameController::ShowWinWindow(PlayerColor color, bool isDraw, float timeToWait) {
  co_await WaitForSeconds(double(timeToWait) + double(timeAfterLastParticle));
  if (auto* t = shell::TransparentCanvas::instance) t->ShowTransparent();
  GameMode m = mode();
  bool isWinner = (m == backend::Online || m == backend::FakeOnline) ? color == myColor : color == White;
  if (winWindowCanvas) {
    winWindowCanvas->ShowWinWindow();
    winWindowCanvas->Initialize(isWinner, isDraw);
  }
  playerTurn = NotSet;
}

void GameController::LeaveRoom() {
  auto* u = UserManager::instance;
  if (mode() == backend::Online)
    if (auto* rooms = backend::rooms::RoomService::Current(); rooms && rooms->InRoom()) rooms->LeaveRoom();
  if (auto* net = backend::InternetServices::instance; net && u) {
    net->SetOnlineStatus(u->userID, 2, [](bool done) {
      if (done) backend::LogLine("sent 2 status");
      else backend::LogError("failed to send 2 status");
    });
  }
  if (auto* s = Sound()) s->StopGameMusic();
  if (auto* sh = lobby::SceneHandler::instance) sh->LoadBackgroundNormalLoadStartAdditive();
}

void GameController::ShowQuitPanel() {
  if (auto* gs = Screen()) gs->isQuitOpen = true;
  if (auto* t = shell::TransparentCanvas::instance) t->ShowTransparent();
  if (auto* s = Sound()) s->PlayButtonSound2();
  if (auto* q = InGameQuitCanvas::instance) q->ShowQuit();
}

void GameController::HideQuitPanel() {
  if (auto* t = shell::TransparentCanvas::instance) t->HideTransparent();
  if (auto* s = Sound()) s->PlayButtonSound2();
  if (auto* q = InGameQuitCanvas::instance) q->HideQuit();
  if (auto* gs = Screen()) gs->isQuitOpen = false;
}

}  // namespace match
