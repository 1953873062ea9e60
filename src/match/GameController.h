#pragma once
// One match on the screen: the view of a rules MatchState. Touches, the turn controls and the
// opponent (Opponent: a second player on the device, the computer, or the in-match messages of an
// online match) change the state; the controller shows each change on the holes and quadrants,
// runs the turn timers, and opens the result window once the state has a result.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/UserManager.h"
#include "match/Hole.h"
#include "match/MatchAtStart.h"
#include "match/MatchFlow.h"
#include "match/Opponent.h"
#include "match/QuarterBoard.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"
#include "rules/BoardHelper.h"
#include "rules/MatchState.h"

namespace match {

using backend::GameMode;
using Grid = AI_Korvish::BoardHelper::Grid;  // [row][column]: 0 empty, 1 White, 2 Black

enum TurnState : int { Nothing = 0, Placing = 1, Rotating = 2 };
const char* TurnStateName(TurnState s);

class WinWindowCanvas;

class GameController : public platform::Component, public platform::Instance<GameController> {
 public:

  bool isTouchAllowed = true;
  backend::PlayerColor playerTurn = backend::NotSet;
  TurnState turnState = Nothing;
  backend::PlayerColor myColor = backend::White;
  backend::PlayerColor enemyColor = backend::Black;
  int myAvatarID = 0, enemyAvatarID = 0;
  std::string myAvatarBallSprite, enemyAvatarBallSprite;
  bool rotatePanelIsOn = false;
  bool timerStarted = false;
  int xPos = 0, yPos = 0;
  Hole* holeToFill = nullptr;
  platform::GameObject* tempMarble = nullptr;
  QuarterBoard* quarterBoardToRotate = nullptr;
  std::string quarterBoardToRotateString;
  int angleToRotate = 0;
  bool rotationAnimationDone = false;
  float timePerTurn = 60;
  float timer = 60;
  platform::RoutineHandle playerTimerRoutine, enemyTimerRoutine;
  float timeBetweenShowingEachParticle = 0.25f;
  float timeAfterLastParticle = 2;

  // Supplied by the scene.
  std::vector<Hole*> holes;
  std::vector<QuarterBoard*> quarterBoards;
  WinWindowCanvas* winWindowCanvas = nullptr;
  platform::GameObject* whiteMarble = nullptr;
  platform::GameObject* blackMarble = nullptr;
  platform::GameObject* dustParticle = nullptr;
  platform::GameObject* lastPlacedParticle = nullptr;
  platform::GameObject* winParticle = nullptr;
  MatchFlow flow;
  // The match as it starts, handed in where the scene is built (none without a player state).
  std::optional<MatchAtStart> setup;
  // Picks the opponent when the match starts (AddOpponentFor unless the scene hands in another).
  std::function<Opponent*(GameMode, platform::GameObject* host)> opponentFor;

  // What the match has come to, once decided (for the automation state and tests).
  struct Result {
    backend::PlayerColor color = backend::NotSet;
    bool isDraw = false;
    size_t winnerHoleCount = 0;
    double at = 0;  // game seconds
  };
  std::optional<Result> result;
  // When the opponent's last marble went down (game seconds).
  double lastOpponentPlacementTime = -1;
  int winParticlesShown = 0;

  GameController();
  GameController(const GameController&) = delete;
  ~GameController() override;
  void Awake() override;
  void Update() override;

  void SetPlayersSprites();
  void StartGame();
  void PlaceMarbleLocal(Hole* hole);
  void RotateQuarterBoardLocal(const std::string& quarterBoard, int angle);
  // The opponent's placement and turn of an online match, as its messages deliver them.
  void PlaceMarble(int row, int column);
  void RotateQuarterBoard(const std::string& quarterBoard, int angle);
  // The other player left the room before a result: this device wins two seconds later, or, when
  // no move was played yet, the match is void: no result, the fee comes back, back to the menu.
  void OnPlayerLeftRoom();
  bool voided = false;
  std::string opponentLeftEarlyMessage = "Your opponent left before the first move. Your entry fee comes back.";
  void LeaveRoomAfterSeconds(int seconds);
  void UndoMarblePlacement();
  void UndoRotation();
  void MyTurnDone();
  void ChangeTurn();
  void StartPlayerTimer();
  // The opponent's clock, `alreadyRun` seconds into its turn.
  void StartEnemyTimer(double alreadyRun = 0);
  // The server's word, after a lost connection was taken back, on how long the turn being played
  // has run: that turn's clock shows it (now, or from when it starts), as on the other device.
  void TakeTurnClock(double runSeconds);
  void ShowRotatePanel();
  void CheckForWinCondition();
  void ShowWinner(backend::PlayerColor color, bool isDraw, std::vector<Hole*> winnerHoles);
  void LeaveRoom();
  void ShowQuitPanel();
  void HideQuitPanel();

  // The match under the rules, and the opponent playing it (none before StartGame and online).
  const AI_Korvish::MatchState& state() const { return state_; }
  Opponent* opponent() const { return opponent_; }
  // Puts a set position on the board before the first turn (tests, tutorials): the state starts
  // there and the holes show it.
  void LayPosition(const AI_Korvish::Board& position);
  // The match already in play that this run took over (MatchSetup::resumed): the moves so far on
  // the board, the side that must act now, its clock from the server's. False (logged) when the
  // server's word does not make this device's match.
  bool ResumeMatch(const backend::ResumedSeat& seat);

  Hole* HoleAt(int row, int column) const;
  QuarterBoard* QuarterBoardNamed(const std::string& name) const;
  // The board as the computer opponents take it.
  Grid BoardGrid() const;
  // 36 digits, row by row from the top.
  std::string BoardDigits() const;
  GameMode mode() const;

 private:
  // Seconds the clock of the open turn has run already when it starts (TakeTurnClock).
  double turnRunAtStart_ = 0;
  platform::Routine UnloadLoadingSceneAfter(double seconds);
  platform::Routine RotateBoardDoneEnumerator();
  platform::Routine UndoRotationDoneEnumerator();
  platform::Routine RotateQuarterBoardStartWithDelay(std::string quarterBoard, int angle);
  platform::Routine StartPlayerTimerRoutine();
  platform::Routine StartEnemyTimerRoutine(double alreadyRun);
  platform::Routine ShowMyselfAsWinner();
  platform::Routine VoidMatchRoutine();
  platform::Routine LeaveRoomAfterSecondsRoutine(int seconds);
  platform::Routine ShowWinnerHoleParticles(std::vector<Hole*> winnerHoles);
  platform::Routine ShowWinWindow(backend::PlayerColor color, bool isDraw, float timeToWait);
  void HandleTouch();
  void ConnectOpponent();
  void PlayOpponentMove(const AI_Korvish::MatchMove& move);
  void OnConnection(bool connected);
  // Both timers' ends: the side whose time ran out loses.
  void TimeRanOut(backend::PlayerColor side);
  platform::GameObject* SpawnEffect(platform::GameObject* effectTemplate, Hole* hole);
  platform::GameObject* SpawnMarble(Hole* hole, backend::PlayerColor color, const std::string& sprite);

  AI_Korvish::MatchState state_;
  Opponent* opponent_ = nullptr;
};

}  // namespace match
