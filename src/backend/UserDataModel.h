#pragma once
// The persisted player record. Field order is the order the save file stores them in.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace backend {

// The owned-design list is shared: the player state holds the same list object as the record it
// adopted, so designs it unlocks show up in the record at once. A null pointer is an absent list,
// which the save file keeps apart from an empty one.
using AvatarList = std::shared_ptr<std::vector<int32_t>>;

struct UserDataModel {
  int32_t userID = 0;
  std::optional<std::string> udID;
  std::optional<std::string> email;
  std::optional<std::string> alias;
  int32_t currencyCount = 0;
  int32_t winCountTtl = 0;
  int32_t winCountSh = 0;
  int32_t winCountHz = 0;
  int32_t winCountEs = 0;
  int32_t matchCount = 0;
  int32_t xp = 0;
  int32_t avatarID = 0;
  AvatarList unlockedAvatars;
  bool introducedBy = false;
};

// Field-by-field equality, comparing the lists by content.
bool SameRecord(const UserDataModel& a, const UserDataModel& b);

}  // namespace backend
