/*
 * Turns game moments into named analytics events and hands them to a queue that this component
 * owns. Awake must run before Update or any sender, because it creates the queue they dereference.
 * The typed senders all go through Send, which stamps the event and puts the user id ahead of
 * their own parameters. Update ticks the queue with the wall clock, while a registered poller
 * drives its HTTP client.
 */
#include "lobby/AnalyticsManager.h"

#include "backend/HttpClient.h"
#include "backend/UserManager.h"
#include "lobby/CityManager.h"
#include "platform/app/BuildSettings.h"
#include "platform/core/Engine.h"
#include "platform/core/IoPollers.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/DeviceId.h"

namespace lobby {

void AnalyticsManager::Awake() {
  ClaimInstance();
  std::string path = queuePathOverride.empty() ? platform::DataFolder::File(AnalyticsQueue::kFileName)
                                               : queuePathOverride;
  queue_ = std::make_unique<AnalyticsQueue>(path);
  std::string base =
      baseAddressOverride.empty() ? platform::BuildSettings::Current().BaseAddress() : baseAddressOverride;
  queue_->Configure(base, platform::DeviceId::Get());
  queue_->Http().SetCaFile(platform::BuildSettings::Current().caFile);
  // Registered as a network client so that, under virtual time, a frame with an upload in flight
  // waits briefly for its loopback reply like every other request.
  AnalyticsQueue* q = queue_.get();
  // Both lambdas hold the raw queue pointer, so this registration must end before the queue is
  // destroyed.
  pollerId = platform::IoPollers::Get().Register({[q] { q->Http().Poll(); }, [q] { return q->HasInFlight(); }});
}

void AnalyticsManager::Update() { queue_->Tick(platform::Engine::Get().clock().WallClock()); }

void AnalyticsManager::OnDestroy() {
  // A pollerId of 0 means nothing is registered, so destroying a component that never woke skips
  // this, and resetting it prevents a second unregister.
  if (pollerId) platform::IoPollers::Get().Unregister(pollerId);
  pollerId = 0;
  ReleaseInstance();
}

void AnalyticsManager::Send(const char* name, std::vector<AnalyticsParameter> extra) {
  AnalyticsEvent e;
  e.id = platform::DeviceId::Generate();
  e.name = name;
  e.time = platform::Engine::Get().clock().WallClock();
  // Without a UserManager the event is still queued, with user id -1.
  int64_t userId = backend::UserManager::instance ? backend::UserManager::instance->userID : -1;
  e.parameters.push_back({"user_id", userId});
  for (AnalyticsParameter& p : extra) e.parameters.push_back(std::move(p));
  queue_->Add(std::move(e));
}

namespace {
// City "0" stands in when no CityManager exists, so match events always carry a city_id.
std::string CurrentCity() { return CityManager::instance ? CityManager::instance->currentMap : std::string("0"); }
}  // namespace

void AnalyticsManager::SendStartMatchEvent(MatchOpponent opponent) {
  Send(Match_Started, {{"city_id", CurrentCity()}, {"match_opponent", std::string(MatchOpponentName(opponent))}});
}

void AnalyticsManager::SendFinishedMatchEvent(MatchOpponent opponent) {
  Send(Match_Finished, {{"city_id", CurrentCity()}, {"match_opponent", std::string(MatchOpponentName(opponent))}});
}

void AnalyticsManager::SendStartTutorialEvent() { Send(Tutorial_Started, {}); }
void AnalyticsManager::SendFinishedTutorialEvent() { Send(Tutorial_Finished, {}); }

void AnalyticsManager::SendDidSetAliasAtStartEvent(bool didSet) {
  Send(AliasChange_DidSet, {{"set_alias", std::string(didSet ? "True" : "False")}});
}

void AnalyticsManager::SendUnlockedAvatarEvent(int32_t avatarId) {
  Send(Unlocked_Avatar, {{"coin_pack_id", int64_t{avatarId}}});
}

void AnalyticsManager::SendSharedAppEvent() { Send(Shared_App, {}); }
void AnalyticsManager::SendVoucherUsedEvent() { Send(Used_Voucher, {}); }

// The friend flag counts only in Online mode: Online with true gives Friend, but FakeOnline with
// true still gives Bot. Other modes, or no UserManager, give nullopt, so callers must check before
// sending a match event.
std::optional<MatchOpponent> AnalyticsManager::OpponentOfCurrentMatch(bool isThisFriendsMatch) {
  if (!backend::UserManager::instance) return std::nullopt;
  switch (backend::UserManager::instance->currentMode) {
    case backend::FakeOnline: return Bot;
    case backend::Online: return isThisFriendsMatch ? Friend : Random;
    default: return std::nullopt;
  }
}

}  // namespace lobby
