/*
 * Shows a player's progress towards a design as a count and a cover that shrinks as wins add up.
 */
#include "lobby/online/CityUnlockableBall.h"

#include <algorithm>

#include "backend/UserManager.h"

namespace lobby {

int CityUnlockableBall::WinsIn(const std::string& c) {
  auto* u = backend::UserManager::instance;
  if (!u) return 0;
  if (c == "1") return u->winCountSh;
  if (c == "2") return u->winCountHz;
  if (c == "3") return u->winCountEs;
  return 0;
}

void CityUnlockableBall::Initialize() {
  int wins = WinsIn(city);
  int needed = neededWins > 0 ? neededWins : 1;
  // The cover is the share still to win: 5 of 15 leaves about 0.67, 20 of 15 clamps to 0.
  if (unlockFill) unlockFill->fillAmount = std::clamp(1.0f - float(wins) / float(needed), 0.0f, 1.0f);
  if (text) text->SetText(std::to_string(wins) + "/" + std::to_string(neededWins));
}

}  // namespace lobby
