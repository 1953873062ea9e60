#pragma once
// The introduction before every match: both players' panels, the versus sign and the opponent,
// while the game scene loads behind it; it removes the menu scenes and starts the match.
#include <functional>
#include <optional>
#include <string>

#include "match/MatchAtStart.h"
#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace match {

class LoadingCanvas : public platform::Component, public platform::Instance<LoadingCanvas> {
 public:

  platform::Animator* animator = nullptr;
  platform::Animator* vsAnimator = nullptr;
  platform::Image* playerAvatar = nullptr;
  platform::Text* playerName = nullptr;
  platform::Image* enemyAvatar = nullptr;
  platform::Text* enemyName = nullptr;
  // Names as shown in the build's language (set where the screen is built).
  std::function<std::string(const std::string&)> showName;
  // The Persian layout: the panels come in from the opposite sides (pictures are not mirrored).
  bool mirrored = false;
  platform::GameObject* topPanel = nullptr;
  platform::GameObject* bottomPanel = nullptr;
  platform::GameObject* vsSign = nullptr;

  bool showPanelsAnimationDone = false;
  bool showPlayerAnimationDone = false;
  bool showVSAnimationDone = false;
  bool showEnemyAnimationDone = false;
  bool hideAnimationDone = false;
  // Game seconds at which the match was started (-1 before), for tests.
  double startedAt = -1;
  // Supplied by the scene: closes the menu's scenes once the match scene has loaded beside them.
  std::function<void()> closeMenuScenes;
  // Back to the main menu without a match (the opponent never came); set by the scene's builder.
  std::function<void()> returnToMenu;
  // The match it introduces (none without a player state), set by the scene's builder.
  std::optional<MatchAtStart> setup;
  // The match scene has loaded behind the screen: it shows both players.
  std::function<void()> matchLoaded;
  // The introduction is over: the match begins.
  std::function<void()> startMatch;

  LoadingCanvas() = default;
  LoadingCanvas(const LoadingCanvas&) = delete;
  ~LoadingCanvas() override;
  void Awake() override;
  void Start() override;

  void ShowPanels();
  void SetEnemyAvatar(int id, const std::string& alias);
  void ShowEnemy();
  void HidePanels();
  void InitializeFakeOnlineMatch();
  // Online: this device's fee; on the room's master client the match number, sent on.
  void InitializeOnlineMatch();

  // How long the other device may take to report its loading and its game scene.
  double opponentWaitSeconds = 30;
  std::string opponentLostMessage = "The opponent did not join the match.";
  bool gaveUp = false;

  void ShowPanelsAnimationDone();
  void ShowPlayerAnimationDone();
  void RotateVS();
  void ShowEnemyAnimationDone();
  void HidePanlesDone();
  // The opponent's stage has started (its picture and name are up).
  bool enemyShown = false;

 private:
  platform::Routine CheckForGameLoadingDone();
  platform::Routine ShowEnemyRoutine();
  platform::Routine InitializeMatchRoutine(bool sendToOpponent);
  // This device's request for the match number, so that a give-up can learn what became of it.
  bool matchNumberAsked_ = false;
  std::string matchNumberKey_;
  platform::Routine WaitForOpponentRoutine(bool game);
  void GiveUp();
  platform::Vec2 topHome_, bottomHome_;
};

}  // namespace match
