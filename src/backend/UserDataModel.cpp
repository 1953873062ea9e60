/*
 * Compares two player records field by field, without changing either.
 */
#include "backend/UserDataModel.h"

namespace backend {

bool SameRecord(const UserDataModel& a, const UserDataModel& b) {
  // Two present lists are compared by content and order, so 1, 2 differs from 2, 1, and an absent
  // list differs from an empty one.
  bool listsSame = (!a.unlockedAvatars && !b.unlockedAvatars) ||
                   (a.unlockedAvatars && b.unlockedAvatars && *a.unlockedAvatars == *b.unlockedAvatars);
  return listsSame && a.userID == b.userID && a.udID == b.udID && a.email == b.email &&
         a.alias == b.alias && a.currencyCount == b.currencyCount && a.winCountTtl == b.winCountTtl &&
         a.winCountSh == b.winCountSh && a.winCountHz == b.winCountHz && a.winCountEs == b.winCountEs &&
         a.matchCount == b.matchCount && a.xp == b.xp && a.avatarID == b.avatarID &&
         a.introducedBy == b.introducedBy;
}

}  // namespace backend
