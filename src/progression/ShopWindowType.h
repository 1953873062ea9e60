#pragma once

namespace progression {

// Which window of the shop is open, for the back key.
enum ShopWindowType : int { Nothing = 0, BackNotAllowed = 1, LowCoin = 2 };

inline const char* ShopWindowTypeName(ShopWindowType t) {
  switch (t) {
    case Nothing: return "Nothing";
    case BackNotAllowed: return "BackNotAllowed";
    case LowCoin: return "LowCoin";
  }
  return "Nothing";
}

}  // namespace progression
