/*
 * Fills the shop's rarity sections with a card for each design on sale, and opens and closes the
 * low-coin notice. Start runs a routine that makes the cards, has ShopScene show the coins and the
 * panel, and then fades the panel in. The sections, colours and template must therefore be set
 * before Start. Opening and closing the notice also updates ShopScene's currentShopWindow, which
 * decides what the back key does.
 */
#include "progression/ShopController.h"

#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "platform/anim/Tween.h"
#include "platform/core/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/ScrollList.h"
#include "progression/LowCoinCanvas.h"
#include "progression/ShopBall.h"
#include "progression/ShopScene.h"
#include "shell/SoundManager.h"
#include "shell/TransparentCanvas.h"

namespace progression {

using namespace platform;

ShopController::~ShopController() {
  ReleaseInstance();
}

int ShopController::PriceOf(economy::Rarity rarity) {
  if (rarity < economy::Common || rarity > economy::Legendary) return 0;
  // A result of 0 can also mean that there is no AvatarManager yet, not just a rarity outside the
  // scale.
  return economy::AvatarManager::instance ? economy::AvatarManager::instance->PriceOf(rarity) : 0;
}

void ShopController::Start() { StartRoutine(OpenRoutine()); }

Routine ShopController::OpenRoutine() {
  InitializeMarblePanel();
  if (ShopScene::instance) {
    ShopScene::instance->UpdateCoinCount();
    ShopScene::instance->ShowMarblePanel();
  }
  // Set before the fade: it tells that the setup has run, not that the panel is fully visible.
  isInitialized = true;
  if (canvasGroup) {
    auto t = Tweens::FadeTo(canvasGroup->gameObject(), 1, 0.5);
    co_await Until(t);
  }
}

void ShopController::InitializeMarblePanel() {
  const economy::AvatarManager* avatars = economy::AvatarManager::instance;
  const backend::UserManager* user = backend::UserManager::instance;
  if (!avatars) return;
  // Both tables are indexed by rarity, so their order must match the enum, and the range check in
  // the loop must come before the lookups. Cards are only added, never cleared: a second call
  // would make a second set.
  GameObject* parents[] = {commonMarbleParent, uncommonMarbleParent, rareMarbleParent, epicMarbleParent,
                           legendaryMarbleParent};
  const Color colors[] = {commonColor, uncommonColor, rareColor, epicColor, legendaryColor};
  for (const economy::Avatar& a : avatars->GetAllAvatars()) {
    if (a.onlyUnlockable) continue;
    if (a.rarity < economy::Common || a.rarity > economy::Legendary) continue;
    // Without a UserManager each design is shown as not owned.
    bool owned = false;
    if (user)
      for (int32_t id : *user->unlockedAvatars) owned = owned || id == a.id;
    InitializeMarble(a.id, owned, a.rarity, PriceOf(a.rarity), avatars->GetSprite(a.id), colors[a.rarity],
                     parents[a.rarity]);
  }
}

ShopBall* ShopController::InitializeMarble(int id, bool owned, economy::Rarity rarity, int price,
                                           const std::string& sprite, Color color, GameObject* parent) {
  if (!shopBall || !parent) return nullptr;
  GameObject* o = Instantiate(shopBall, parent);
  o->name = "ShopBall_" + std::to_string(id);
  o->SetActive(true);
  auto* ball = o->GetComponent<ShopBall>();
  if (!ball) return nullptr;
  ball->Initialize(id, owned, rarity, price, sprite, color);
  if (ball->shopButton) {
    // Listeners that came with the clone are dropped first, so one press calls BuyItem once, on
    // this ball.
    ball->shopButton->RemoveAllListeners();
    ball->shopButton->AddListener([ball] { ball->BuyItem(); });
  }
  ++ballCount;
  // A grid of four to a row: the section grows a row at a time.
  const float cellW = 118, cellH = 168, header = 46;
  // The section's first child is its heading; the balls follow in the order made.
  int i = static_cast<int>(parent->childCount()) - 2;
  // The sixth ball makes childCount 7, so i = 5, column 1, row 1: x = 8 + 118 = 126, y = 46 + 168
  // = 214, and the section becomes 46 + 336 + 8 = 390 high. In an "rtl" section 488 wide, x is 488
  // - 8 - 236 = 244.
  int col = i % 4, row = i / 4;
  // A section tagged "rtl" (the Persian build) fills its rows from the right.
  float x = parent->tag == "rtl" ? parent->rect.size.x - 8 - (col + 1) * cellW : 8 + col * cellW;
  o->rect.anchorMin = o->rect.anchorMax = {0, 0};
  o->rect.pivot = {0, 0};
  o->rect.position = {x, header + row * cellH};
  parent->rect.size.y = header + (row + 1) * cellH + 8;
  return ball;
}

void ShopController::ShowLowOnCoinCanvas() {
  // From here the back key closes the notice and does not leave the shop; HideLowOnCoinCanvas sets
  // this back.
  if (ShopScene::instance) ShopScene::instance->currentShopWindow = LowCoin;
  if (shell::SoundManager::instance) shell::SoundManager::instance->PlayButtonSound2();
  if (LowCoinCanvas::instance) LowCoinCanvas::instance->ShowLowCoinCanvas();
  if (shell::TransparentCanvas::instance) shell::TransparentCanvas::instance->ShowTransparent();
}

void ShopController::HideLowOnCoinCanvas() {
  if (ShopScene::instance) ShopScene::instance->currentShopWindow = Nothing;
  if (shell::SoundManager::instance) shell::SoundManager::instance->PlayButtonSound2();
  if (LowCoinCanvas::instance) LowCoinCanvas::instance->HideLowCoinCanvas();
  if (shell::TransparentCanvas::instance) shell::TransparentCanvas::instance->HideTransparent();
}

// Both the arrow button and the back key end here. Without a loadStart callback only the sound is
// played.
void ShopController::LoadStartPage() {
  if (shell::SoundManager::instance) shell::SoundManager::instance->PlayButtonSound2();
  if (loadStart) loadStart();
}

}  // namespace progression
