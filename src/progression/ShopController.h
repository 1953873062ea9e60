#pragma once
// The shop's marble panel: one section per rarity with a ShopBall per design on sale, the
// low-coin window, and the way back to the main menu.
#include <array>
#include <functional>
#include <string>

#include "economy/Rarity.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"

namespace platform {
class CanvasGroup;
}

namespace progression {

class ShopBall;

class ShopController : public platform::Component, public platform::Instance<ShopController> {
 public:

  platform::GameObject* commonMarbleParent = nullptr;
  platform::GameObject* uncommonMarbleParent = nullptr;
  platform::GameObject* rareMarbleParent = nullptr;
  platform::GameObject* epicMarbleParent = nullptr;
  platform::GameObject* legendaryMarbleParent = nullptr;
  platform::Color commonColor, uncommonColor, rareColor, epicColor, legendaryColor;
  platform::GameObject* shopBall = nullptr;  // the template, inactive
  platform::CanvasGroup* canvasGroup = nullptr;
  bool isInitialized = false;

  // Set where the shop is built: the way back to the menu, and what follows a confirmed purchase
  // (the analytics event).
  std::function<void()> loadStart;
  std::function<void(int)> onBought;

  ShopController() { ClaimInstance(); }
  ShopController(const ShopController&) = delete;
  ~ShopController() override;
  void Start() override;

  void InitializeMarblePanel();
  ShopBall* InitializeMarble(int id, bool owned, economy::Rarity rarity, int price, const std::string& sprite,
                             platform::Color color, platform::GameObject* parent);
  void ShowLowOnCoinCanvas();
  void HideLowOnCoinCanvas();
  void LoadStartPage();

  // The price of a design of that rarity; 0 outside the scale.
  static int PriceOf(economy::Rarity rarity);
  int ballCount = 0;

 private:
  platform::Routine OpenRoutine();
};

}  // namespace progression
