/*
 * Shows one design on sale and carries out its purchase. Initialize stores the values and sets the
 * look. BuyItem checks ownership, open windows and coins on the device, then asks the back end.
 * Player state changes only once the answer is positive, and the shop scene's window state blocks
 * further purchases meanwhile.
 */
#include "progression/ShopBall.h"

#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "platform/system/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "progression/ShopController.h"
#include "progression/ShopScene.h"

namespace progression {

void ShopBall::Initialize(int id, bool isOwned, economy::Rarity r, int cost, const std::string& sprite,
                          platform::Color color) {
  ballID = id;
  owned = isOwned;
  rarity = r;
  price = cost;
  if (avatarImage) avatarImage->SetSprite(sprite);
  if (ballBackImage) ballBackImage->color = color;
  if (priceText) priceText->SetText(std::to_string(price));
  if (shopButton) shopButton->gameObject()->name = "BuyItem_" + std::to_string(ballID);
  ShowOwned(owned);
}

void ShopBall::ShowOwned(bool isOwned) {
  if (priceTag) priceTag->SetActive(!isOwned);
  if (ballBack) ballBack->SetActive(isOwned);
  // The buy control is offered only while the price tag is shown.
  if (shopButton) shopButton->interactable = !isOwned;
}

void ShopBall::BuyItem() {
  backend::UserManager* user = backend::UserManager::instance;
  if (owned || !user) return;
  ShopScene* shop = ShopScene::instance;
  // An open window or a purchase still waiting for its answer stops a second one, so a double tap
  // sends one request.
  if (shop && shop->currentShopWindow != Nothing) return;
  // Coins equal to the price are enough.
  if (user->currencyCount < price) {
    if (ShopController::instance) ShopController::instance->ShowLowOnCoinCanvas();
    return;
  }
  backend::InternetServices* net = backend::InternetServices::instance;
  if (!net) {
    platform::Log::Error("buying marble failed");
    return;
  }
  // Holds until the answer arrives; the callback sets it back whether the purchase succeeded or
  // failed.
  if (shop) shop->currentShopWindow = BackNotAllowed;
  // The answer may come after the shop was left: it then only settles the player state.
  platform::Ref<ShopBall> self(this);
  // Copied so that the answer can unlock and charge for the design without the ball.
  int id = ballID, cost = price;
  net->BuyMarble(id, [self, id, cost](bool ok) {
    backend::UserManager* u = backend::UserManager::instance;
    if (ok && u) {
      if (ShopController::instance && ShopController::instance->onBought) ShopController::instance->onBought(id);
      platform::Log::Line("bought marble successfully");
      u->UnlockAvatar(id);
      u->DecreaseCurrencyCount(cost);
      // Empty when the ball is gone; the unlock and the charge above have been made all the same.
      if (ShopBall* b = self.get()) {
        b->owned = true;
        b->ShowOwned(true);
      }
      if (ShopScene::instance) ShopScene::instance->UpdateCoinCount();
    } else {
      platform::Log::Error("buying marble failed");
    }
    // Reached on failure too, or the shop would stay blocked.
    if (ShopScene::instance) ShopScene::instance->currentShopWindow = Nothing;
  });
}

void ShopBall::RemapReferences(const platform::CloneMap& map) {
  priceTag = map.Map(priceTag);
  ballBack = map.Map(ballBack);
  ballBackImage = map.Map(ballBackImage);
  avatarImage = map.Map(avatarImage);
  priceText = map.Map(priceText);
  shopButton = map.Map(shopButton);
}

}  // namespace progression
