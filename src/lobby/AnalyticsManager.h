#pragma once
// The run-long analytics component: every event of the game is built here and handed to the
// queue in the data folder, which uploads it to the back end when it can. Sending never waits
// and reports nothing back; a lost upload changes nothing in the game.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lobby/AnalyticsQueue.h"
#include "lobby/MatchOpponent.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace lobby {

class AnalyticsManager : public platform::Component, public platform::Instance<AnalyticsManager> {
 public:

  static constexpr const char* Match_Started = "Match_Started";
  static constexpr const char* Match_Finished = "Match_Finished";
  static constexpr const char* Tutorial_Started = "Tutorial_Started";
  static constexpr const char* Tutorial_Finished = "Tutorial_Finished";
  static constexpr const char* AliasChange_DidSet = "AliasChange_DidSet";
  static constexpr const char* Unlocked_Avatar = "Unlocked_Avatar";
  static constexpr const char* Shared_App = "Shared_App";
  static constexpr const char* Used_Voucher = "Used_Voucher";

  // Empty: the data folder's queue file and the build's base address.
  std::string queuePathOverride;
  std::string baseAddressOverride;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  void SendStartMatchEvent(MatchOpponent opponent);
  void SendFinishedMatchEvent(MatchOpponent opponent);
  void SendStartTutorialEvent();
  void SendFinishedTutorialEvent();
  void SendDidSetAliasAtStartEvent(bool didSet);
  void SendUnlockedAvatarEvent(int32_t avatarId);
  void SendSharedAppEvent();
  void SendVoucherUsedEvent();

  // The opponent to report for the match now set up, or none for local matches.
  static std::optional<MatchOpponent> OpponentOfCurrentMatch(bool isThisFriendsMatch);

  AnalyticsQueue* queue() { return queue_.get(); }

 private:
  void Send(const char* name, std::vector<AnalyticsParameter> extra);
  std::unique_ptr<AnalyticsQueue> queue_;
  int pollerId = 0;
};

}  // namespace lobby
