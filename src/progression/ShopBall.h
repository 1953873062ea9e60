#pragma once
// One design on sale in the shop: its picture on a disc of its rarity's colour, and either a
// price tag (the buy control) or the owned look.
#include "economy/Rarity.h"
#include "platform/core/GameObject.h"
#include "platform/render/Pictures.h"

namespace platform {
class Button;
class Image;
class Text;
}  // namespace platform

namespace progression {

class ShopBall : public platform::Component {
 public:
  int ballID = 0;
  int price = 0;
  economy::Rarity rarity = economy::Common;
  bool owned = false;
  platform::GameObject* priceTag = nullptr;
  platform::GameObject* ballBack = nullptr;
  platform::Image* ballBackImage = nullptr;
  platform::Image* avatarImage = nullptr;
  platform::Text* priceText = nullptr;
  platform::Button* shopButton = nullptr;

  void Initialize(int id, bool isOwned, economy::Rarity r, int cost, const std::string& sprite,
                  platform::Color color);
  // The coins are compared on the device; the back end confirms; then the device takes the coins.
  void BuyItem();

  void RemapReferences(const platform::CloneMap& map) override;

 private:
  void ShowOwned(bool isOwned);
};

}  // namespace progression
