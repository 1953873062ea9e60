#pragma once

#include "platform/core/GameObject.h"

namespace economy {

// A counter that nothing reads: the coins of the game are UserManager::currencyCount. Kept so
// scenes that carry it keep their shape.
class CurrencyManager : public platform::Component {
 public:
  static CurrencyManager* instance;
  int currencyCount = 0;
  CurrencyManager() { instance = this; }
  CurrencyManager(const CurrencyManager&) = delete;
  ~CurrencyManager() override {
    if (instance == this) instance = nullptr;
  }
};

}  // namespace economy
