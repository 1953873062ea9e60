#pragma once
// The shop scene: the coin label, the marble tab, the fade of the whole shop and the back key.
#include <functional>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Scene.h"
#include "progression/ShopWindowType.h"

namespace platform {
class CanvasGroup;
class Text;
}  // namespace platform

namespace progression {

class ShopScene : public platform::Component, public platform::Instance<ShopScene> {
 public:
  static constexpr const char* kName = "ShopScene";

  platform::GameObject* marblePanel = nullptr;
  platform::GameObject* marbleTabOn = nullptr;
  platform::GameObject* marbleTabOff = nullptr;
  platform::CanvasGroup* canvasGroup = nullptr;
  platform::GameObject* content = nullptr;
  platform::Text* coinCountText = nullptr;
  ShopWindowType currentShopWindow = Nothing;
  float fadeTime = 0.3f;  // the scene flow's fade time

  ShopScene() { ClaimInstance(); }
  ShopScene(const ShopScene&) = delete;
  ~ShopScene() override;
  void Awake() override;
  void Update() override;

  void UpdateCoinCount();
  void ShowMarblePanel();
  void ShowContent();
  void HideContent();
  float ContentAlpha() const;
  void PlayButtonSound3();
  void OnBackKey();
};

// What the shop needs from the scene flow above it.
struct ShopSceneCallbacks {
  std::function<void()> loadStart;      // back to the main menu
  std::function<void(int)> onBought;    // after the back end confirmed a purchase
  float fadeTime = 0.3f;
  // Opened without the scene flow (a test) nothing would fade it in: show it at once.
  bool showAtOnce = false;
};

void BuildShopScene(platform::Scene& scene, const ShopSceneCallbacks& callbacks);

}  // namespace progression
