/*
 * Runs one request row: Initialize stores the data, InitializeUI then shows it and wires the
 * buttons, and either button sends an answer to the back end. The answer arrives later through a
 * callback, by which time the row may be gone, so callbacks hold a Ref and test it. Success
 * removes the row, and failure opens it for another try.
 */
#include "lobby/FriendRequestItem.h"

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"
#include "lobby/FriendUIItem.h"
#include "lobby/FriendsCanvas.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"

namespace lobby {

using backend::LogError;
using backend::LogLine;
using platform::Ref;

namespace {
// The back end's answer to a friend request: 1 accepts, 2 declines.
constexpr int32_t kAccept = 1;
constexpr int32_t kDecline = 2;
}  // namespace

void FriendRequestItem::Initialize(int32_t frID, int32_t uID, const std::string& alia) {
  friendshipID = frID;
  userID = uID;
  alias = alia;
}

void FriendRequestItem::InitializeUI() {
  if (aliasAndUserID) aliasAndUserID->SetText(AliasAndNumber(alias, userID));
  Ref<FriendRequestItem> self(this);
  if (acceptButton) {
    // Old listeners go first, so a second InitializeUI call does not leave a button with two
    // handlers.
    acceptButton->RemoveAllListeners();
    acceptButton->AddListener([self] {
      if (FriendRequestItem* r = self.get()) r->AcceptFriendship();
    });
  }
  if (declineButton) {
    declineButton->RemoveAllListeners();
    declineButton->AddListener([self] {
      if (FriendRequestItem* r = self.get()) r->DeclineFriendship();
    });
  }
}

// While its answer is on the way the row takes no second answer.
void FriendRequestItem::SetAnswering(bool on) {
  answering_ = on;
  for (platform::Button* b : {acceptButton, declineButton})
    if (b) b->interactable = !on;
}

void FriendRequestItem::AcceptFriendship() {
  auto* net = backend::InternetServices::instance;
  // The flag is tested as well as the buttons being disabled, because this method is public and
  // can be called without a click.
  if (!net || answering_) return;
  SetAnswering(true);
  Ref<FriendRequestItem> self(this);
  net->SendFriendResponse(friendshipID, kAccept, [self](bool ok) {
    FriendRequestItem* r = self.get();
    if (!ok) {
      LogError("Failed to accept friend request");
      if (r) r->SetAnswering(false);
      return;
    }
    LogLine("Accepted friend request");
    if (r) platform::Destroy(r->gameObject());
    // The new friend then shows in the list.
    if (FriendsCanvas* c = FriendsCanvas::instance) c->ResetPage();
  });
}

void FriendRequestItem::DeclineFriendship() {
  auto* net = backend::InternetServices::instance;
  if (!net || answering_) return;
  SetAnswering(true);
  Ref<FriendRequestItem> self(this);
  net->SendFriendResponse(friendshipID, kDecline, [self](bool ok) {
    FriendRequestItem* r = self.get();
    if (!ok) {
      LogError("Failed to decline friend request");
      if (r) r->SetAnswering(false);
      return;
    }
    // Declining adds no friend, so the row is removed without fetching the list again.
    if (r) platform::Destroy(r->gameObject());
    LogLine("Declined friend request");
  });
}

// After cloning, these pointers must lead to the copy's own widgets; otherwise filling one row
// would change the template.
void FriendRequestItem::RemapReferences(const platform::CloneMap& map) {
  aliasAndUserID = map.Map(aliasAndUserID);
  acceptButton = map.Map(acceptButton);
  declineButton = map.Map(declineButton);
}

}  // namespace lobby
