#pragma once

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace economy {

// A counter that nothing reads: the coins of the game are UserManager::currencyCount. Kept so
// scenes that carry it keep their shape.
class CurrencyManager : public platform::Component, public platform::Instance<CurrencyManager> {
 public:
  int currencyCount = 0;
  CurrencyManager() { ClaimInstance(); }
  CurrencyManager(const CurrencyManager&) = delete;
  ~CurrencyManager() override {
    ReleaseInstance();
  }
};

}  // namespace economy
