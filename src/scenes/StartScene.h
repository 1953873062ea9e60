#pragma once
// The main menu scene. Its own component owns the menu's elements: the online and friends
// buttons in their two looks, the coin labels of the menu, the searching screen and the city
// window, the player's name and marble, the fade of the whole menu, and the back key, which acts
// on the open window. The menu's windows, the dimming layer and the input blocker hang below the
// same root.
#include "lobby/StartWindowType.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Scene.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace platform {
class CanvasGroup;
}

namespace scenes {

class StartScene : public platform::Component, public platform::Instance<StartScene> {
 public:
  static constexpr const char* kName = "StartScene";

  platform::GameObject* onlineButtonOn = nullptr;
  platform::GameObject* onlineButtonOff = nullptr;
  platform::GameObject* friendsButtonOn = nullptr;
  platform::GameObject* friendsButtonOff = nullptr;
  // The group of all menu elements, faded as a whole; `content` is its object.
  platform::CanvasGroup* canvasGroup = nullptr;
  platform::GameObject* content = nullptr;
  platform::Text* coinCountMain = nullptr;
  platform::Text* coinCountSearching = nullptr;
  platform::Text* coinCountSelect = nullptr;
  platform::Text* coinText = nullptr;  // the menu's coin label (the same as coinCountMain)
  platform::Text* aliasText = nullptr;
  platform::Text* userNumberText = nullptr;
  platform::Image* avatarImage = nullptr;
  lobby::StartWindowType currentStartWindow = lobby::Nothing;

  StartScene() = default;
  StartScene(const StartScene&) = delete;
  ~StartScene() override;
  void Awake() override;
  void Start() override;
  void Update() override;

  void UpdateCoinCounts();
  // The alias, user number and design of the player.
  void UpdatePlayer();
  void TurnOffOnlineButton();
  void TurnOnOnlineButton();
  void TurnOnFriendsButton();
  void TurnOffFriendsButton();
  void ShowOnlineButtonOn(bool state);
  void ShowOnlineButtonOff(bool state);
  void HideContent();
  void ShowContent();
  float ContentAlpha() const;
  void PlayButtonSound3();

  // The back key's action on the open window, then the window it leaves open.
  void OnBackKey();

 private:
  int aliasListener = 0;
};

void BuildStartScene(platform::Scene& scene);

// The run-long components of the presentation shell and the lobby (language, sound, analytics,
// cities) on one object that survives scene changes; adds only those that do not exist yet.
void EnsureShellManagers();

}  // namespace scenes
