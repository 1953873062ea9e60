#include "economy/DailyRewardManager.h"

namespace economy {

void DailyRewardManager::Initialize(const std::optional<std::vector<int32_t>>& newRewards, int64_t time) {
  lastTime = time;
  isInitialized = true;
  if (newRewards) {
    rewards = *newRewards;
    lastRewardNum = 0;
    isEligible = true;
    totalReward = 0;
    for (int32_t r : rewards) totalReward += r;
  } else {
    isEligible = false;
  }
}

int32_t DailyRewardManager::GetLastReward() {
  // More chests than amounts would read past the list; such a chest shows nothing won.
  if (lastRewardNum < 0 || static_cast<size_t>(lastRewardNum) >= rewards.size()) return 0;
  return rewards[lastRewardNum++];
}

}  // namespace economy
