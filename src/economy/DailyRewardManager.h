#pragma once
// The daily reward's state: what is waiting, when the last one was collected and how long until
// the next. The player state fills it at start-up; the daily window reads it.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace economy {

class DailyRewardManager : public platform::Component, public platform::Instance<DailyRewardManager> {
 public:

  std::vector<int32_t> rewards;
  int64_t lastTime = 0;      // wall-clock microseconds, local reading
  bool isEligible = false;
  int64_t timeInterval = 0;  // microseconds
  bool isInitialized = false;
  int lastRewardNum = 0;
  int totalReward = 0;

  DailyRewardManager() { ClaimInstance(); }
  DailyRewardManager(const DailyRewardManager&) = delete;
  ~DailyRewardManager() override {
    ReleaseInstance();
  }

  void Initialize(const std::optional<std::vector<int32_t>>& newRewards, int64_t time);
  // The amount at lastRewardNum, which then moves on; 0 once every amount has been shown.
  int32_t GetLastReward();

  const std::vector<int32_t>& GetRewards() const { return rewards; }
  bool GetIsEligible() const { return isEligible; }
  int64_t GetLastTime() const { return lastTime; }
  bool GetIsInitialized() const { return isInitialized; }
  int64_t GetTimeInterval() const { return timeInterval; }
  void SetTimeInterval(int64_t t) { timeInterval = t; }
  void SetIsEligible(bool state) { isEligible = state; }
};

}  // namespace economy
