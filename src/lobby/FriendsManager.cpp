#include "lobby/FriendsManager.h"

namespace lobby {

FriendsManager* FriendsManager::instance = nullptr;

FriendsManager::~FriendsManager() {
  if (instance == this) instance = nullptr;
}

}  // namespace lobby
