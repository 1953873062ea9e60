#pragma once
// One match: whose turn it is, which half of the turn is open, the turn timers, every move from a
// touch or from the computer, the five-in-a-row check after each turn and the match's end.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/UserManager.h"
#include "match/Hole.h"
#include "match/QuarterBoard.h"
#include "rules/BoardHelper.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "rules/DecisionContext.h"
#include "rules/SearchClock.h"

namespace AI_Korvish {
class AI;
}

namespace match {

using backend::GameMode;
using Grid = AI_Korvish::BoardHelper::Grid;  // [row][column]: 0 empty, 1 White, 2 Black

enum TurnState : int { Nothing = 0, Placing = 1, Rotating = 2 };
const char* TurnStateName(TurnState s);

class WinWindowCanvas;

// The engine's clock as the search's clock: under the virtual clock the computer thinks for
// virtual seconds, so a scripted match runs the same on a slow and a fast machine. The match
// writes it each frame; the search reads it from its worker thread.
class EngineSearchClock final : public AI_Korvish::SearchClock {
 public:
  double NowSeconds() const override { return now_.load(); }
  void Set(double seconds) { now_.store(seconds); }

 private:
  std::atomic<double> now_{0.0};
};

class GameController : public platform::Component {
 public:
  static GameController* instance;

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

  // What the match has come to, once decided (for the automation state and tests).
  struct Result {
    backend::PlayerColor color = backend::NotSet;
    bool isDraw = false;
    size_t winnerHoleCount = 0;
    double at = 0;  // game seconds
  };
  std::optional<Result> result;
  // The opponent the computer's last turn used, and when its marble went down (game seconds).
  std::optional<AI_Korvish::OpponentKind> lastOpponent;
  double lastComputerPlacementTime = -1;
  double computerTurnStartTime = -1;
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
  // The other player left the room before a result: this device wins two seconds later.
  void OnPlayerLeftRoom();
  void LeaveRoomAfterSeconds(int seconds);
  void UndoMarblePlacement();
  void UndoRotation();
  void MyTurnDone();
  void ChangeTurn();
  void StartPlayerTimer();
  void StartEnemyTimer();
  void AIMakeDecision();
  void ShowRotatePanel();
  void CheckForWinCondition();
  void ShowWinner(backend::PlayerColor color, bool isDraw, std::vector<Hole*> winnerHoles);
  void LeaveRoom();
  void ShowQuitPanel();
  void HideQuitPanel();

  Hole* HoleAt(int row, int column) const;
  QuarterBoard* QuarterBoardNamed(const std::string& name) const;
  // The board as the computer opponents take it, from the holes' current coordinates.
  Grid BoardGrid() const;
  // 36 digits, row by row from the top.
  std::string BoardDigits() const;
  GameMode mode() const;
  // True while the search opponent works on its worker thread.
  bool isSearching() const;

 private:
  platform::Routine UnloadLoadingSceneAfter(double seconds);
  platform::Routine RotateBoardDoneEnumerator();
  platform::Routine UndoRotationDoneEnumerator();
  platform::Routine RotateQuarterBoardStartWithDelay(std::string quarterBoard, int angle);
  platform::Routine StartPlayerTimerRoutine();
  platform::Routine StartEnemyTimerRoutine();
  platform::Routine AIMakeDecisionRoutine();
  platform::Routine ShowMyselfAsWinner();
  platform::Routine LeaveRoomAfterSecondsRoutine(int seconds);
  platform::Routine ShowWinnerHoleParticles(std::vector<Hole*> winnerHoles);
  platform::Routine ShowWinWindow(backend::PlayerColor color, bool isDraw, float timeToWait);
  void HandleTouch();
  platform::GameObject* SpawnEffect(platform::GameObject* effectTemplate, Hole* hole);

  EngineSearchClock searchClock_;
  std::unique_ptr<AI_Korvish::AI> searchAI_;
  platform::RoutineHandle aiRoutine_;
};

}  // namespace match
