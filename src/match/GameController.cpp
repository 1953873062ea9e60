/*
 * Runs one match by keeping a rules state and the visible board in step. A touch or an opponent's
 * move is first tried on `state_`, and only if the rules accept it are marbles, quadrants and
 * panels changed. StartGame connects the opponent and opens White's turn; Update then starts each
 * turn once, guarded by `timerStarted`, and reads touches. ChangeTurn confirms a whole move, looks
 * for a result and hands over to the other side. Five in a row, a draw, a time-out and a departure
 * after the first move all end in ShowWinner, which clears `isTouchAllowed` and so closes the
 * match to further play.
 */
#include "match/GameController.h"

#include <algorithm>
#include <utility>

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"
#include "economy/AvatarManager.h"
#include "backend/rooms/RoomService.h"
#include "lobby/AnalyticsManager.h"
#include "lobby/FriendsManager.h"
#include "lobby/online/MatchEvents.h"
#include "match/GameScene.h"
#include "match/InGameQuitCanvas.h"
#include "match/MarbleInGame.h"
#include "match/Opponents.h"
#include "match/ResumedMatch.h"
#include "match/RotatePanel.h"
#include "match/VoidMatchClaim.h"
#include "match/WinWindowCanvas.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/ui/Input.h"
#include "platform/ui/Toast.h"
#include "shell/NoNetworkCanvas.h"
#include "shell/SoundManager.h"
#include "shell/TransparentCanvas.h"

namespace match {

using namespace platform;
using AI_Korvish::MoveCheck;
using AI_Korvish::MoveCheckName;
using backend::Black;
using backend::NotSet;
using backend::PlayerColor;
using backend::UserManager;
using backend::White;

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
// These two casts carry the number across unchanged, so both enums must give empty, White and
// Black the same values.
AI_Korvish::PieceColor Piece(PlayerColor c) { return static_cast<AI_Korvish::PieceColor>(int(c)); }
PlayerColor Player(AI_Korvish::PieceColor c) { return static_cast<PlayerColor>(int(c)); }
}  // namespace

GameController::GameController() { ClaimInstance(); }

// Another controller may have claimed the instance since; then its "match" entry must stay, so
// only the current instance unregisters.
GameController::~GameController() {
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("match");
  }
}

void GameController::Awake() {
  ClaimInstance();
  // The reader looks up the instance on each call and captures nothing, so it gives an empty
  // object when there is no controller.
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
    // Holes are found by their present row and column, so after a quadrant turns the names follow
    // the holes to their new places. A place without a hole gives an empty name, which keeps the
    // list at 36 entries.
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 6; ++c) {
        Hole* h = gc->HoleAt(r, c);
        names.push_back(h ? h->gameObject()->name : "");
      }
    j["boardHoles"] = names;
    j["rotationAnimationDone"] = gc->rotationAnimationDone;
    j["matchVoid"] = gc->voided;
    if (gc->result)
      j["result"] = {{"color", backend::PlayerColorName(gc->result->color)}, {"isDraw", gc->result->isDraw}};
    if (gc->opponent_) gc->opponent_->Describe(j);
    return j;
  });
}

GameMode GameController::mode() const { return setup ? setup->setup.mode : backend::LocalPVP; }

// ---- set-up and start ----

void GameController::SetPlayersSprites() {
  if (!setup) return;
  myAvatarID = setup->avatarID;
  myColor = setup->setup.color;
  enemyAvatarID = setup->setup.opponent.avatarID;
  // If the room set no colour, `enemyColor` keeps the value it had.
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
    // This device's player is White unless the room made them Black.
    gs->SetPlayerAlias(setup->alias, myColor != Black);
    gs->SetEnemyAlias(setup->setup.opponent.nickname, myColor == Black);
  }
}

// The order matters. The opponent is connected first, then White's fresh turn is set up, and a
// resumed match may overwrite that turn. Only after that is the opponent told the match has
// started, so moves it has been holding meet the rebuilt board.
void GameController::StartGame() {
  if (flow.unblockInput) flow.unblockInput();
  ConnectOpponent();
  playerTurn = White;
  turnState = Placing;
  timer = timePerTurn;
  if (auto* a = lobby::AnalyticsManager::instance) {
    bool friends = lobby::FriendsManager::instance && lobby::FriendsManager::instance->isThisFriendsMatch;
    if (auto opponent = lobby::AnalyticsManager::OpponentOfCurrentMatch(friends)) a->SendStartMatchEvent(*opponent);
  }
  StartRoutine(UnloadLoadingSceneAfter(2));
  if (setup && setup->setup.resumed) ResumeMatch(*setup->setup.resumed);
  // Only now can the match take the opponent's doings: an opponent elsewhere hands over what it
  // did while this device was still on the loading screen.
  if (opponent_) opponent_->MatchStarted();
  // An opponent who left after the handshake but before the start: the match ends as if it had
  // left during play.
  if (backend::PlayedInRoom(mode()))
    if (auto* rooms = backend::rooms::RoomService::Current(); rooms && rooms->PlayerCount() < 2) OnPlayerLeftRoom();
}

void GameController::ConnectOpponent() {
  // The opponent is picked once; a second call keeps the one already linked.
  if (opponent_) return;
  opponent_ = opponentFor ? opponentFor(mode(), gameObject()) : AddOpponentFor(mode(), gameObject());
  if (!opponent_) return;
  // The links hold a Ref, not a bare `this`, so a call that arrives after the controller is
  // destroyed finds null and does nothing.
  Ref<GameController> self(this);
  opponent_->link.startClock = [self](double alreadyRun) {
    if (GameController* gc = self.get()) gc->StartEnemyTimer(alreadyRun);
  };
  opponent_->link.play = [self](const AI_Korvish::MatchMove& move) {
    if (GameController* gc = self.get()) gc->PlayOpponentMove(move);
  };
  opponent_->link.endTurn = [self] {
    if (GameController* gc = self.get()) gc->ChangeTurn();
  };
  opponent_->link.connection = [self](bool connected) {
    if (GameController* gc = self.get()) gc->OnConnection(connected);
  };
}

Routine GameController::UnloadLoadingSceneAfter(double seconds) {
  if (auto* s = Sound()) s->PlayGameMusic();
  // StartGame does not wait for this routine, so the turn is already open while the loading scene
  // stays for these seconds.
  co_await WaitForSeconds(seconds);
  if (flow.closeLoadingScene) flow.closeLoadingScene();
}

void GameController::LayPosition(const AI_Korvish::Board& position) {
  // Any `playerTurn` other than Black, NotSet included, lets White move first. Only the state and
  // the hole flags are set here; no marble objects are made.
  state_ = AI_Korvish::MatchState::StartingFrom(position, Piece(playerTurn == Black ? Black : White));
  for (Hole* h : holes) {
    if (!h) continue;
    const PlayerColor c = Player(state_.ColorAt(h->xPos, h->yPos));
    h->isFilled = c != NotSet;
    h->filledBy = c;
  }
}

bool GameController::ResumeMatch(const backend::ResumedSeat& seat) {
  std::string error;
  std::optional<ResumedMatch> r = ResumeFrom(seat.soFar, seat.myActor, seat.turnRunMs, error);
  // A failure returns before anything is changed, so the state, the holes and the opening turn set
  // by StartGame stay as they were.
  if (!r) {
    backend::LogError("the match taken back cannot be shown: " + error);
    return false;
  }
  state_ = r->state;
  for (Hole* h : holes) {
    if (!h) continue;
    const PlayerColor c = Player(state_.ColorAt(h->xPos, h->yPos));
    h->isFilled = c != NotSet;
    h->filledBy = c;
    // The marbles are put down without dust, sound or the last-placed mark, since these moves were
    // played earlier.
    if (h->isFilled) SpawnMarble(h, c, c == myColor ? myAvatarBallSprite : enemyAvatarBallSprite);
  }
  if (r->toAct == NotSet) return true;  // decided meanwhile: the result comes from the room
  playerTurn = r->toAct;
  // A negative time means no usable figure and counts as 0; 12500 ms becomes 12.5 seconds.
  const double run = r->turnRunMs >= 0 ? double(r->turnRunMs) / 1000.0 : 0.0;
  if (r->mustPass) {
    // The open turn only waits for its pass; its clock is the server's concern until then.
    turnState = Rotating;
    // Marked as started so that Update does not begin a clock for a turn whose move is already
    // complete.
    timerStarted = true;
    if (r->toAct == myColor)
      if (auto* events = lobby::MatchEvents::instance) events->RE_ChangeTurn();
    return true;
  }
  turnState = Placing;
  // StartGame has no clock running yet, so the time is put aside in `turnRunAtStart_` and the
  // timer routine takes it when it starts. If the clock had not been started before, Update starts
  // it in the usual way.
  TakeTurnClock(run);
  if (r->timerSent) {
    // The turn's clock was started before this run: it is not started (or announced) again.
    timerStarted = true;
    if (r->toAct == myColor) StartPlayerTimer();
    else StartEnemyTimer(run);
  }
  return true;
}

// ---- frame step ----

void GameController::Update() {
  // After a decision `isTouchAllowed` is false, and once the result window opens `playerTurn` is
  // NotSet; either one stops new turns and touches here.
  if (!isTouchAllowed || playerTurn == NotSet) return;
  if (playerTurn != myColor) {
    // Without an opponent (online) the other colour's moves arrive as messages.
    if (!opponent_) return;
    if (!timerStarted) {
      timerStarted = true;
      // Called once per turn, because ChangeTurn is what clears `timerStarted`. The other side's
      // clock is not started here but when the opponent calls its `startClock` link.
      opponent_->TurnBegins(state_);
    }
    // An opponent who plays by touch shares this device, so its turn goes on to the same touch
    // handling as the player's own.
    if (!opponent_->PlaysByTouch()) return;
  } else if (!timerStarted) {
    timerStarted = true;
    StartPlayerTimer();
    if (opponent_) opponent_->OwnTurnBegins();
  }
  HandleTouch();
}

void GameController::HandleTouch() {
  if (turnState == Placing) {
    Vec2 where;
    if (!Engine::Get().input().GetPointerUp(&where)) return;
    // Reset on each release while placing, so the rotate panel can open once for the marble about
    // to go down.
    rotatePanelIsOn = false;
    GameObject* board = Screen() ? Screen()->board : nullptr;
    for (const Hit& hit : Engine::Get().HitTest(where)) {
      // A window or dimming layer over the board takes the touch itself.
      bool onBoard = false;
      // Walks up from the touched object to see whether the board is among its parents. The first
      // hit outside the board ends the search; a hit on the board that is not a hole is passed
      // over for the next one.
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
    // The flag stays set for the rest of this side's turn, so the panel is not initialised every
    // frame. After an undone rotation, UndoRotationDoneEnumerator shows the panel again.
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

GameObject* GameController::SpawnMarble(Hole* hole, PlayerColor color, const std::string& sprite) {
  // The hole is marked before the template is looked at, so it counts as filled even when there is
  // no marble object to show and null is returned.
  hole->isFilled = true;
  hole->filledBy = color;
  GameObject* marbleTemplate = color == White ? whiteMarble : blackMarble;
  if (!marbleTemplate) return nullptr;
  GameObject* m = Instantiate(marbleTemplate, hole->gameObject());
  m->name = "Marble";
  m->rect.anchorMin = m->rect.anchorMax = {0.5f, 0.5f};
  m->rect.position = {0, 0};
  m->rect.rotation = 0;
  m->SetActive(true);
  if (auto* mg = m->GetComponent<MarbleInGame>()) mg->SetAvatarImage(sprite);
  return m;
}

void GameController::PlaceMarbleLocal(Hole* hole) {
  if (!hole) return;
  holeToFill = hole;
  xPos = hole->xPos;
  yPos = hole->yPos;
  if (hole->isFilled) return;
  // The side comes from the state, not from `myColor`, because with two players on one device this
  // method places for both.
  const PlayerColor side = Player(state_.toMove());
  if (state_.Place(hole->xPos, hole->yPos) != MoveCheck::Ok) return;
  tempMarble = SpawnMarble(hole, side, side == myColor ? myAvatarBallSprite : enemyAvatarBallSprite);
  // The other side's placements carry the last-placed mark.
  if (side != myColor) SpawnEffect(lastPlacedParticle, hole);
  SpawnEffect(dustParticle, hole);
  if (auto* s = Sound()) s->PlayPlaceMarble();
  // From here the turn waits for a quadrant. HandleTouch opens the rotate panel on a later frame,
  // and the placement can still be undone.
  turnState = Rotating;
  if (auto* gs = Screen()) gs->ShowUndoPlacementPanel(true);
}

void GameController::PlayOpponentMove(const AI_Korvish::MatchMove& move) {
  if (!isTouchAllowed) return;
  Hole* hole = HoleAt(move.row, move.column);
  const PlayerColor side = Player(state_.toMove());
  // Both halves of the move are tried on a copy, so a legal placement with an illegal turn leaves
  // the match untouched. Only when both pass does the copy become `state_`.
  AI_Korvish::MatchState trial = state_;
  MoveCheck check = trial.Place(move.row, move.column);
  if (check == MoveCheck::Ok) check = trial.Rotate(move.quadrant, move.angle);
  if (!hole || !QuarterBoardNamed(move.quadrant) || check != MoveCheck::Ok) {
    backend::LogError(std::string("the opponent's move does not fit the board: ") + MoveCheckName(check));
    return;
  }
  state_ = std::move(trial);
  holeToFill = hole;
  xPos = move.row;
  yPos = move.column;
  tempMarble = SpawnMarble(hole, side, side == myColor ? myAvatarBallSprite : enemyAvatarBallSprite);
  SpawnEffect(lastPlacedParticle, hole);
  SpawnEffect(dustParticle, hole);
  if (auto* s = Sound()) s->PlayPlaceMarble();
  turnState = Rotating;
  lastOpponentPlacementTime = Now();
  // `state_` already holds the turned board; this only lets the picture catch up. The turn itself
  // passes when the opponent calls its `endTurn` link.
  StartRoutine(RotateQuarterBoardStartWithDelay(move.quadrant, move.angle));
}

void GameController::PlaceMarble(int row, int column) {
  Hole* hole = HoleAt(row, column);
  if (!hole || hole->isFilled) return;
  // Here the placement and the turn arrive as separate calls, so the side to move is checked
  // first; otherwise a stray message could place a marble in this player's turn.
  if (state_.toMove() != Piece(enemyColor)) {
    backend::LogError("the opponent placed out of turn");
    return;
  }
  if (MoveCheck c = state_.Place(row, column); c != MoveCheck::Ok) {
    backend::LogError(std::string("the opponent's placement does not fit the board: ") + MoveCheckName(c));
    return;
  }
  SpawnMarble(hole, enemyColor, enemyAvatarBallSprite);
  SpawnEffect(dustParticle, hole);
  SpawnEffect(lastPlacedParticle, hole);
  if (auto* s = Sound()) s->PlayPlaceMarble();
}

void GameController::RotateQuarterBoard(const std::string& quarterBoard, int angle) {
  if (MoveCheck c = state_.Rotate(quarterBoard, angle); c != MoveCheck::Ok) {
    backend::LogError(std::string("the opponent's turn does not fit the board: ") + MoveCheckName(c));
    return;
  }
  StartRoutine(RotateQuarterBoardStartWithDelay(quarterBoard, angle));
}

void GameController::OnPlayerLeftRoom() {
  // Before the match has begun (still on the loading screen) a departure is the loading screen's
  // to handle: it gives the match up; only a started match is won this way.
  if (!backend::PlayedInRoom(mode()) || !isTouchAllowed || playerTurn == NotSet) return;
  // A clock left running could reach zero in the two seconds before the win is shown, and decide
  // the match another way.
  playerTimerRoutine.Stop();
  enemyTimerRoutine.Stop();
  if (state_.moves().empty()) {
    // Nobody played: there is no match to win, only a fee to give back (the back end's rule).
    voided = true;
    // Closing the match here also makes a later ShowWinner return at once, so a void match gets no
    // result window.
    isTouchAllowed = false;
    if (opponent_) opponent_->MatchOver();
    StartRoutine(VoidMatchRoutine());
    return;
  }
  StartRoutine(ShowMyselfAsWinner());
}

Routine GameController::VoidMatchRoutine() {
  platform::Toast::Show(opponentLeftEarlyMessage);
  // The claim is built from the current match, so it is made before LeaveRoom ends that match.
  ClaimVoidMatchRefund(VoidMatchClaimOfCurrentMatch());
  co_await WaitForSeconds(2);
  LeaveRoom();
}

Routine GameController::ShowMyselfAsWinner() {
  co_await WaitForSeconds(2);
  state_.PlayerLeft(Piece(enemyColor));
  // If something else decided the match during the wait, ShowWinner ignores this call and the
  // earlier result stands.
  ShowWinner(myColor, false, {});
}

void GameController::LeaveRoomAfterSeconds(int seconds) { StartRoutine(LeaveRoomAfterSecondsRoutine(seconds)); }

Routine GameController::LeaveRoomAfterSecondsRoutine(int seconds) {
  co_await WaitForSeconds(seconds);
  LeaveRoom();
}

// Takes back the marble but not the time: `timerStarted` and the running clock are left alone, so
// placing and undoing gains no seconds.
void GameController::UndoMarblePlacement() {
  if (turnState != Rotating || !holeToFill || !isTouchAllowed) return;
  if (state_.UndoPlacement() != MoveCheck::Ok) return;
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
  // `turnState` is still Rotating after a quadrant has turned, so it is the rules state's answer
  // that decides whether another turn is accepted.
  if (state_.Rotate(quarterBoard, angle) != MoveCheck::Ok) return;
  quarterBoardToRotateString = quarterBoard;
  quarterBoardToRotate = q;
  angleToRotate = angle;
  // Cleared before the animation starts. Left true from an earlier turn, it would end the wait in
  // RotateBoardDoneEnumerator at once and bring up the confirm controls too soon.
  rotationAnimationDone = false;
  q->RotateThisBoardBy(angle);
  // The flag is true only for -90; an angle of 90 gives false and the holes are renumbered the
  // other way.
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
  if (state_.UndoRotation() != MoveCheck::Ok) return;
  rotationAnimationDone = false;
  // The undo is a turn by the opposite angle: 90 becomes -90, and the direction flag below flips
  // with it.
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
    // The turn may have passed or the match moved on while the animation ran, so the panels return
    // only if a quadrant is still to be turned.
    if (turnState == Rotating) {
      gs->ShowRotatePanel(true);
      gs->ShowUndoPlacementPanel(true);
    }
  }
}

// The name is taken by value because the routine goes on after its caller has returned, when a
// reference could point to a string that is gone.
Routine GameController::RotateQuarterBoardStartWithDelay(std::string quarterBoard, int angle) {
  QuarterBoard* q = QuarterBoardNamed(quarterBoard);
  if (!q) {
    backend::LogError("no quadrant named " + quarterBoard);
    co_return;
  }
  // The holes take their new positions before the half-second pause and the visible turn comes
  // after it, so the players can see the marble land first.
  q->SetNewHolePositions(angle == -90);
  co_await WaitForSeconds(0.5);
  q->RotateThisBoardBy(angle);
}

// ---- confirming and changing turn ----

void GameController::MyTurnDone() {
  if (!isTouchAllowed) return;
  if (!opponent_) {
    backend::LogError("a confirmed turn of an online match needs the in-match messages");
    return;
  }
  std::optional<AI_Korvish::MatchMove> move = state_.openTurn();
  // Confirming needs a marble placed and a quadrant turned. The turn is not changed here: the
  // opponent receives the move and calls back through `endTurn`, or through `connection` if that
  // fails.
  if (state_.phase() != AI_Korvish::TurnPhase::Rotated || !move) return;
  opponent_->TurnConfirmed(*move);
}

void GameController::OnConnection(bool connected) {
  auto* notice = shell::NoNetworkCanvas::instance;
  if (connected) {
    if (notice && notice->isShowing) notice->HideNoNetwork();
    return;
  }
  if (notice && !notice->isShowing) notice->ShowNoNetwork();
  // The turn stays open: the confirm controls come back for another try.
  if (auto* gs = Screen()) {
    gs->ShowTurnDonePanel(true);
    gs->ShowUndoRotationPanel(true);
  }
}

void GameController::ChangeTurn() {
  // Only a whole move (placed and turned) passes the turn; anything else leaves the turn, its
  // timer and its controls as they are.
  if (state_.phase() != AI_Korvish::TurnPhase::Rotated) {
    backend::LogError(std::string("the turn could not pass: ") +
                      (state_.isOver() ? "the match is over" : "no whole move"));
    return;
  }
  // Clearing this lets Update begin the next side's turn, and the put-aside clock time is dropped
  // with it so the new turn starts with its full time.
  timerStarted = false;
  turnRunAtStart_ = 0;
  playerTimerRoutine.Stop();
  enemyTimerRoutine.Stop();
  if (auto* gs = Screen()) {
    gs->ShowEnemyTurnGlow(false);
    gs->ShowPlayerTurnGlow(false);
    gs->SetPlayerTimer(1);
    gs->SetEnemeyTimer(1);
  }
  // Confirm comes first because the result and the side to move are both read from the state after
  // it. If the match is now over, the fields below are still reset, but ShowWinner has already
  // closed touch.
  state_.Confirm();
  CheckForWinCondition();
  playerTurn = Player(state_.toMove());
  turnState = Placing;
  holeToFill = nullptr;
  tempMarble = nullptr;
  quarterBoardToRotate = nullptr;
}

// ---- timers ----

void GameController::StartPlayerTimer() { playerTimerRoutine = StartRoutine(StartPlayerTimerRoutine()); }
// The handle is kept so that ChangeTurn and OnPlayerLeftRoom can stop this clock.
void GameController::StartEnemyTimer(double alreadyRun) {
  enemyTimerRoutine = StartRoutine(StartEnemyTimerRoutine(alreadyRun));
}

void GameController::TakeTurnClock(double runSeconds) {
  if (playerTurn == NotSet || state_.isOver()) return;
  // Held between 0 and the length of a turn: with 60 seconds, a run of 75 counts as 60, leaving 0,
  // and a running clock then ends on its next step.
  runSeconds = std::clamp(runSeconds, 0.0, double(timePerTurn));
  if (playerTimerRoutine.IsRunning() || enemyTimerRoutine.IsRunning()) timer = timePerTurn - float(runSeconds);
  else turnRunAtStart_ = runSeconds;
}

Routine GameController::StartPlayerTimerRoutine() {
  if (auto* gs = Screen()) gs->ShowPlayerTurnGlow(true);
  // The put-aside time is used once and reset to 0, so it cannot shorten a later turn. With 20
  // seconds already run, a 60-second turn starts at 40.
  timer = timePerTurn - float(std::exchange(turnRunAtStart_, 0.0));
  co_await NextFrame{};
  for (;;) {
    timer -= float(MicrosToSeconds(Engine::Get().clock().deltaTime()));
    // The display takes the fraction left: 15 of 60 seconds gives 0.25. The last step can go below
    // zero, so it is held at 0.
    if (auto* gs = Screen()) gs->SetPlayerTimer(std::max(0.0f, timer / timePerTurn));
    if (timer <= 0) {
      TimeRanOut(myColor);
      co_return;
    }
    co_await NextFrame{};
  }
}

Routine GameController::StartEnemyTimerRoutine(double alreadyRun) {
  if (auto* gs = Screen()) gs->ShowEnemyTurnGlow(true);
  // The larger of the two figures counts, not their sum, since both describe the same turn: 5 and
  // 8 seconds leave 52 of 60. ResumeMatch hands in the same time both ways.
  timer = timePerTurn - float(std::max({0.0, alreadyRun, std::exchange(turnRunAtStart_, 0.0)}));
  co_await NextFrame{};
  for (;;) {
    timer -= float(MicrosToSeconds(Engine::Get().clock().deltaTime()));
    if (auto* gs = Screen()) gs->SetEnemeyTimer(std::max(0.0f, timer / timePerTurn));
    if (timer <= 0) {
      TimeRanOut(enemyColor);
      co_return;
    }
    co_await NextFrame{};
  }
}

void GameController::TimeRanOut(PlayerColor side) {
  state_.TimeOut(Piece(side));
  // The hole list is empty, and together with the spent timer that is how ShowWinWindow knows a
  // time-out.
  ShowWinner(side == myColor ? enemyColor : myColor, false, {});
}

void GameController::ShowRotatePanel() {
  if (auto* gs = Screen())
    if (gs->rotatePanel)
      if (auto* rp = gs->rotatePanel->GetComponent<RotatePanel>()) rp->Initialize();
}

// ---- the board ----

Hole* GameController::HoleAt(int row, int column) const {
  // Looked up by coordinates and not by index, because turning a quadrant gives its holes new
  // positions. Null when no hole has that place.
  for (Hole* h : holes)
    if (h && h->xPos == row && h->yPos == column) return h;
  return nullptr;
}

Grid GameController::BoardGrid() const { return state_.Grid(); }

std::string GameController::BoardDigits() const { return state_.Digits(); }

// ---- win detection and the end ----

void GameController::CheckForWinCondition() {
  const AI_Korvish::MatchResult& r = state_.result();
  // Only ends that come from the board are announced here; time-outs and departures call
  // ShowWinner themselves.
  if (r.end != AI_Korvish::MatchEnd::FiveInARow && r.end != AI_Korvish::MatchEnd::Draw) return;
  if (r.fives.empty()) {
    ShowWinner(NotSet, true, {});
    return;
  }
  std::vector<Hole*> winnerHoles;
  // A cell that belongs to two fives is listed twice, so it gets two effects and counts twice in
  // the waiting time.
  for (const AI_Korvish::Five& f : r.fives)
    for (const AI_Korvish::Cell& c : f.cells) winnerHoles.push_back(HoleAt(c.first, c.second));
  ShowWinner(Player(r.fives.front().color), r.end == AI_Korvish::MatchEnd::Draw, std::move(winnerHoles));
}

void GameController::ShowWinner(PlayerColor color, bool isDraw, std::vector<Hole*> winnerHoles) {
  // Only the first decision counts: a time-out in the same frame as a five cannot decide again.
  if (!isTouchAllowed) return;
  isTouchAllowed = false;
  result = Result{color, isDraw, winnerHoles.size(), Now()};
  if (opponent_) opponent_->MatchOver();
  // A result ends the turn in hand too: no control may change the board after it.
  if (auto* gs = Screen()) {
    gs->ShowRotatePanel(false);
    gs->ShowUndoPlacementPanel(false);
    gs->ShowUndoRotationPanel(false);
    gs->ShowTurnDonePanel(false);
  }
  float timeToWait = 0;
  if (!winnerHoles.empty()) {
    // The window waits for the effects: five holes at 0.25 seconds make 1.25, and ShowWinWindow
    // adds its own 2 seconds, 3.25 in all.
    timeToWait = timeBetweenShowingEachParticle * float(winnerHoles.size());
    StartRoutine(ShowWinnerHoleParticles(winnerHoles));
  }
  StartRoutine(ShowWinWindow(color, isDraw, timeToWait));
}

Routine GameController::ShowWinnerHoleParticles(std::vector<Hole*> winnerHoles) {
  if (winnerHoles.empty()) co_return;
  backend::LogLine("WinnerHoles Count: " + std::to_string(winnerHoles.size()));
  // Held as Refs because the scene may go away between effects; a hole that is gone is skipped.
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
  // In the two online modes winning means this player's colour won. In the others it means White
  // won, whoever played it.
  bool isWinner = (m == backend::Online || m == backend::FakeOnline) ? color == myColor : color == White;
  // A result without five in a row and without a draw came from a turn's clock running out.
  const bool timedOut = !isDraw && result && result->winnerHoleCount == 0 && timer <= 0;
  if (winWindowCanvas) {
    winWindowCanvas->ShowWinWindow();
    winWindowCanvas->Initialize(isWinner, isDraw, timedOut);
  }
  // Cleared last. From here Update does nothing, and an opponent leaving the room is no longer
  // treated as a win.
  playerTurn = NotSet;
}

void GameController::LeaveRoom() {
  auto* u = UserManager::instance;
  if (backend::PlayedInRoom(mode()))
    if (auto* rooms = backend::rooms::RoomService::Current(); rooms && rooms->InRoom()) rooms->LeaveRoom();
  if (u) u->SetCurrentStatus(2);
  if (auto* net = backend::InternetServices::instance; net && u) {
    // The callback captures nothing, so the answer may arrive after this controller is gone.
    net->SetOnlineStatus(u->userID, 2, [](bool done) {
      if (done) backend::LogLine("sent 2 status");
      else backend::LogError("failed to send 2 status");
    });
  }
  if (auto* s = Sound()) s->StopGameMusic();
  // The return to the menu comes last, after the room, the status and the music have been dealt
  // with.
  if (flow.returnToMenu) flow.returnToMenu();
}

// The match is not paused: this touches neither the timers nor `isTouchAllowed`, so the turn's
// clock runs on behind the panel.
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
