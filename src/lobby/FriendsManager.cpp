#include "lobby/FriendsManager.h"

#include "platform/app/StateRegistry.h"

namespace lobby {

FriendsManager* FriendsManager::instance = nullptr;

FriendsManager::~FriendsManager() {
  if (instance == this) {
    instance = nullptr;
    platform::StateRegistry::Get().Unregister("friends");
  }
}

void FriendsManager::Awake() {
  instance = this;
  platform::StateRegistry::Get().Register("friends", [] {
    nlohmann::json j = nlohmann::json::object();
    if (auto* f = FriendsManager::instance) {
      j["isThisFriendsMatch"] = f->isThisFriendsMatch;
      j["shouldReceivePlayRequest"] = f->shouldReceivePlayRequest;
    }
    return j;
  });
}

}  // namespace lobby
