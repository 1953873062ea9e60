#pragma once
// One friend request row of the friends window: who asks, and the accept and decline buttons.
#include <cstdint>
#include <string>

#include "platform/core/GameObject.h"

namespace platform {
class Button;
class Text;
}  // namespace platform

namespace lobby {

class FriendRequestItem : public platform::Component {
 public:
  int32_t friendshipID = 0;
  int32_t userID = 0;
  std::string alias;
  platform::Text* aliasAndUserID = nullptr;
  platform::Button* acceptButton = nullptr;
  platform::Button* declineButton = nullptr;

  void Initialize(int32_t frID, int32_t uID, const std::string& alia);
  // The name line; the two buttons answer this request.
  void InitializeUI();
  void AcceptFriendship();
  void DeclineFriendship();

  bool isAnswering() const { return answering_; }
  void RemapReferences(const platform::CloneMap& map) override;

 private:
  void SetAnswering(bool on);
  bool answering_ = false;
};

}  // namespace lobby
