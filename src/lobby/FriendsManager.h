#pragma once
// The friends manager's match flags: whether the match being arranged is with a friend (reported
// to analytics) and whether incoming play invitations are shown now.
#include "platform/core/GameObject.h"

namespace lobby {

class FriendsManager : public platform::Component {
 public:
  static FriendsManager* instance;

  bool isThisFriendsMatch = false;
  bool shouldReceivePlayRequest = true;

  FriendsManager() = default;
  FriendsManager(const FriendsManager&) = delete;
  ~FriendsManager() override;
  void Awake() override;
};

}  // namespace lobby
