/*
 * Draws the computer opponent's name and design from the shared house code.
 */
#include "lobby/online/BotData.h"

#include <atomic>
#include <random>

#include "platform/core/Clock.h"

namespace BotPropertySetter {

BotData::~BotData() {
  ReleaseInstance();
}

const std::array<const char*, BotData::kNameCount>& BotData::names = korvish::house::kNames;

BotInfo BotData::GetInfo() const {
  static std::atomic<uint64_t> draws{0};
  // The counter gives two calls within the same microsecond different seeds.
  std::mt19937_64 rng(uint64_t(platform::SystemWallMicros()) ^ (++draws * 0x9E3779B97F4A7C15ull));
  korvish::house::Disguise drawn = korvish::house::DrawDisguise(rng());
  return BotInfo{drawn.alias, drawn.avatarId};
}

}  // namespace BotPropertySetter
