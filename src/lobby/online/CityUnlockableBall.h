#pragma once
// A marker of the city window: the design that wins in one city unlock, with the progress of the
// player's wins there. It only shows progress; the back end grants the design.
#include <string>

#include "platform/core/GameObject.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace lobby {

class CityUnlockableBall : public platform::Component {
 public:
  int neededWins = 1;
  std::string city;
  platform::Text* text = nullptr;
  int avatarID = 0;
  platform::Image* unlockFill = nullptr;

  void Initialize();
  // The player's wins in a city: "1" Shiraz, "2" Hormoz, "3" Esfehan, any other 0.
  static int WinsIn(const std::string& city);
};

}  // namespace lobby
