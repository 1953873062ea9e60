#pragma once
// The main menu scene's own component: the coin and player labels and the fade of the whole
// menu in and out. The menu's windows and buttons hang below `content`.
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace scenes {

class StartScene : public platform::Component {
 public:
  static StartScene* instance;
  static constexpr const char* kName = "StartScene";

  platform::GameObject* content = nullptr;  // faded as a whole (CanvasGroup)
  platform::Text* coinText = nullptr;
  platform::Text* aliasText = nullptr;
  platform::Image* avatarImage = nullptr;

  StartScene() = default;
  StartScene(const StartScene&) = delete;
  ~StartScene() override;
  void Awake() override;
  void Start() override;

  // The menu's coin labels from the player state.
  void UpdateCoinCounts();
  // The alias and design of the player.
  void UpdatePlayer();
  void ShowContent();
  void HideContent();
  float ContentAlpha() const;
};

void BuildStartScene(platform::Scene& scene);

}  // namespace scenes
