/*
 * Turns a window value into the text used in the menu's state report.
 */
#include "lobby/StartWindowType.h"

namespace lobby {

const char* StartWindowTypeName(StartWindowType t) {
  switch (t) {
    case Nothing: return "Nothing";
    case Searching: return "Searching";
    case SelectCity: return "SelectCity";
    case OfflineMode: return "OfflineMode";
    case Profile: return "Profile";
    case Leaderboard: return "Leaderboard";
    case Settings: return "Settings";
    case Tutorial: return "Tutorial";
    case BackNotAllowed: return "BackNotAllowed";
    case Quit: return "Quit";
    case Friends: return "Friends";
    case SelectCityFriends: return "SelectCityFriends";
    case StartWindowType::Update: return "Update";
    case LowCoin: return "LowCoin";
  }
  // Reached only by a value without an enumerator. With no default label, compilers can warn about
  // a missing case.
  return "Nothing";
}

}  // namespace lobby
