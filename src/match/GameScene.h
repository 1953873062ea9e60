#pragma once
#include <functional>
#include <string>
// The match screen around the board: panels, turn glows, timer bars, avatars, names, and the
// back key, which opens and closes the quit window.
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace match {

class GameScene : public platform::Component, public platform::Instance<GameScene> {
 public:

  platform::GameObject* turnDonePanel = nullptr;
  platform::GameObject* undoRotationPanel = nullptr;
  platform::GameObject* undoPlacementPanel = nullptr;
  platform::GameObject* rotatePanel = nullptr;
  platform::Image* playerAvatar = nullptr;
  platform::Image* enemyAvatar = nullptr;
  platform::Text* playerAlias = nullptr;
  platform::Text* enemyAlias = nullptr;
  // The collars beside the names: the colour each side plays.
  platform::Image* playerColorMarker = nullptr;
  platform::Image* enemyColorMarker = nullptr;
  // Names as shown in the build's language (set where the screen is built).
  std::function<std::string(const std::string&)> showName;
  platform::Image* playerTimer = nullptr;
  platform::Image* enemyTimer = nullptr;
  platform::GameObject* playerTurnGlow = nullptr;
  platform::GameObject* enemyTurnGlow = nullptr;
  // The board's root: touches count only when the topmost element under them belongs to it.
  platform::GameObject* board = nullptr;
  bool isQuitOpen = false;

  GameScene() = default;
  GameScene(const GameScene&) = delete;
  ~GameScene() override;
  void Awake() override;
  void Update() override;

  void ShowPlayerTurnGlow(bool state) { Show(playerTurnGlow, state); }
  void ShowEnemyTurnGlow(bool state) { Show(enemyTurnGlow, state); }
  void ShowTurnDonePanel(bool state) { Show(turnDonePanel, state); }
  void ShowUndoRotationPanel(bool state) { Show(undoRotationPanel, state); }
  void ShowUndoPlacementPanel(bool state) { Show(undoPlacementPanel, state); }
  void ShowRotatePanel(bool state) { Show(rotatePanel, state); }
  void SetPlayerAvatar(const std::string& sprite);
  void SetEnemyAvatar(const std::string& sprite);
  void SetPlayerTimer(float amount);
  void SetEnemeyTimer(float amount);
  // The name line of a side: its alias and, beside it, the collar of the colour it plays.
  void SetPlayerAlias(const std::string& alias, bool white);
  void SetEnemyAlias(const std::string& alias, bool white);
  // The back key: opens the quit window, or closes it when open (set where the screen is built).
  std::function<void()> showQuit, hideQuit;

 private:
  static void Show(platform::GameObject* o, bool state) {
    if (o) o->SetActive(state);
  }
};

}  // namespace match
