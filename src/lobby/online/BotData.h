#pragma once
// The disguise of the computer opponent that stands in for a missing human: an ordinary-looking
// user name from a built-in list and a random design.
#include <array>
#include <cstdint>
#include <string>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "shared/house/Disguise.h"

namespace BotPropertySetter {

// One disguise: the name and design shown for the computer opponent.
struct BotInfo {
  std::string alias;
  int avatarId = 1;
};

class BotData : public platform::Component, public platform::Instance<BotData> {
 public:
  static constexpr int kNameCount = korvish::house::kNameCount;
  static constexpr int kFirstAvatar = korvish::house::kFirstAvatar, kLastAvatar = korvish::house::kLastAvatar;
  // The house computer opponent's user number.
  static constexpr int32_t kBotUserID = korvish::house::kHouseUserId;
  static const std::array<const char*, kNameCount>& names;

  BotData() = default;
  ~BotData() override;
  void Awake() override { ClaimInstance(); }

  // A fresh record: a name drawn uniformly from the list and a design from 1 to 52, from a
  // generator seeded from the clock, so successive searches draw independently.
  BotInfo GetInfo() const;
};

}  // namespace BotPropertySetter
