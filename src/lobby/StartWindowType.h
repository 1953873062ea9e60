#pragma once
// Which main-menu window is open, as the back key sees it.
namespace lobby {

enum StartWindowType : int {
  Nothing = 0,
  Searching = 1,
  SelectCity = 2,
  OfflineMode = 3,
  Profile = 4,
  Leaderboard = 5,
  Settings = 6,
  Tutorial = 7,  // reserved: no operation opens it
  BackNotAllowed = 8,
  Quit = 9,
  Friends = 10,
  SelectCityFriends = 11,
  Update = 12,
  LowCoin = 13,
};

const char* StartWindowTypeName(StartWindowType t);

}  // namespace lobby
