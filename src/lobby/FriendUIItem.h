#pragma once
// One friend row of the friends window: the friend's design, alias and number, and presence.
// Only a friend who is online can be selected (the row's button), and so invited.
#include <cstdint>
#include <string>

#include "platform/core/GameObject.h"

namespace platform {
class Button;
class Image;
class Text;
}  // namespace platform

namespace lobby {

class FriendUIItem : public platform::Component {
 public:
  int32_t userID = 0;
  std::string alias;
  int32_t avatarID = 0;
  int32_t onlineStatus = 0;  // the friend's presence: 1 offline, 2 online, 3 local match, 4–7 online in city 1–4

  platform::Text* aliasAndUserID = nullptr;
  platform::Text* descText = nullptr;
  platform::Image* avatarImage = nullptr;
  platform::GameObject* glow = nullptr;
  platform::Button* button = nullptr;
  platform::GameObject* available = nullptr;
  platform::GameObject* playing = nullptr;
  platform::GameObject* offline = nullptr;

  // Which look a presence value gives a row. `known` false: the template's look is left alone.
  enum class Mark { None, Available, Playing, Offline };
  struct Presence {
    bool known = false;
    bool selectable = false;
    Mark mark = Mark::None;
    std::string text;
  };
  // Statuses 4–7 name the city whose id is the status minus 3 ("1" … "4").
  static Presence PresenceOf(int32_t status);

  void Initialize(int32_t uID, const std::string& alia, int32_t avaID, int32_t status);
  // Name line, design and presence; the row's button selects it.
  void InitializeUI();
  void OnlineSendToTop();
  void PlayingSendToTop();
  void TurnOnGlow();
  void TurnOffGlow();

  void RemapReferences(const platform::CloneMap& map) override;
};

// "alias #number" as a row shows it: the alias kept in its own direction, the digits in the
// build's language.
std::string AliasAndNumber(const std::string& alias, int32_t userID);

}  // namespace lobby
