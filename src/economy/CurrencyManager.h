#pragma once

namespace economy {

// A counter that nothing reads: the coins of the game are UserManager::currencyCount. Kept so
// scenes that carry it keep their shape.
class CurrencyManager {
 public:
  static CurrencyManager* instance;
  int currencyCount = 0;
  CurrencyManager() { instance = this; }
  ~CurrencyManager() {
    if (instance == this) instance = nullptr;
  }
};

}  // namespace economy
