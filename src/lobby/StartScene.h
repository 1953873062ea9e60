#pragma once
// The main menu's own elements: the online and friends buttons in their two looks, the coin
// labels of the menu, the searching screen and the city window, the fade of the whole menu, and
// the back key, which acts on the open window.
#include "lobby/StartWindowType.h"
#include "platform/core/GameObject.h"

namespace platform {
class CanvasGroup;
class Text;
}  // namespace platform

namespace lobby {

class StartScene : public platform::Component {
 public:
  static StartScene* instance;

  platform::GameObject* onlineButtonOn = nullptr;
  platform::GameObject* onlineButtonOff = nullptr;
  platform::GameObject* friendsButtonOn = nullptr;
  platform::GameObject* friendsButtonOff = nullptr;
  platform::CanvasGroup* canvasGroup = nullptr;
  platform::Text* coinCountMain = nullptr;
  platform::Text* coinCountSearching = nullptr;
  platform::Text* coinCountSelect = nullptr;
  StartWindowType currentStartWindow = Nothing;
  // Seconds of the menu's fade; the scene handler's value when it exists.
  float fadeTimeFallback = 0.3f;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void UpdateCoinCounts();
  void TurnOffOnlineButton();
  void TurnOnOnlineButton();
  void TurnOnFriendsButton();
  void TurnOffFriendsButton();
  void ShowOnlineButtonOn(bool state);
  void ShowOnlineButtonOff(bool state);
  void HideContent();
  void ShowContent();
  void PlayButtonSound3();

  // The back key's action on the open window, then the window it leaves open.
  void OnBackKey();

 private:
  float FadeTime() const;
};

}  // namespace lobby
