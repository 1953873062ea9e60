#include "match/VoidMatchClaim.h"

#include <algorithm>
#include <memory>

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "backend/rooms/RoomService.h"
#include "lobby/CityManager.h"
#include "platform/core/Routine.h"

namespace match {

using backend::InternetServices;
using backend::UserManager;
using backend::rooms::RoomState;
using namespace platform;

namespace {

bool LetGo() {
  backend::rooms::RoomService* rooms = backend::rooms::RoomService::Current();
  if (!rooms) return true;
  RoomState s = rooms->State();
  return s != RoomState::InRoom && s != RoomState::Joining && s != RoomState::Leaving;
}

// A reply worth asking again for: none came, or the back end could not answer now.
bool AskAgain(int32_t code) { return code == 0 || code == 429 || code >= 500; }

Routine ClaimRoutine(VoidMatchClaim claim) {
  co_await WaitUntil([] { return LetGo(); });
  double pause = 0.5;
  while (claim.matchId == 0 && claim.numberAsked) {
    auto* net = InternetServices::instance;
    if (!net) co_return;
    auto answer = std::make_shared<std::pair<int32_t, int32_t>>(-1, 0);
    net->StartMatchAnswer(claim.user1, claim.user2, claim.cityId,
                          [answer](int32_t code, int32_t id) { *answer = {code, id}; }, claim.numberKey);
    // A plain pointer in the awaited predicate: GCC 12 destroys co_await temporaries twice.
    const std::pair<int32_t, int32_t>* seen = answer.get();
    co_await WaitUntil([seen] { return seen->first >= 0; });
    // The same key answers as the first request did, if it reached the back end; refused now
    // (the room is gone), it never did.
    if (answer->first == 200) claim.matchId = answer->second;
    if (!AskAgain(answer->first)) break;
    co_await WaitForSecondsRealtime(pause);
    pause = std::min(30.0, pause * 2);
  }
  pause = 0.5;
  if (claim.matchId == 0) {
    // The back end never started this match: the fee taken here was never taken there.
    if (auto* u = UserManager::instance) u->IncreaseCurrencyCount(claim.fee);
    backend::LogLine("the match never started; its fee is back");
    co_return;
  }
  const std::string key = InternetServices::NewIdempotencyKey();
  for (;;) {
    auto* net = InternetServices::instance;
    if (!net) co_return;
    auto answer = std::make_shared<std::pair<int32_t, int32_t>>(-1, 0);
    net->RefundMatch(claim.matchId, [answer](int32_t code, int32_t refund) { *answer = {code, refund}; }, key);
    const std::pair<int32_t, int32_t>* seen = answer.get();
    co_await WaitUntil([seen] { return seen->first >= 0; });
    if (answer->first == 200) {
      if (auto* u = UserManager::instance; u && answer->second > 0) u->IncreaseCurrencyCount(answer->second);
      backend::LogLine("the match ended before its first move; fee back: " + std::to_string(answer->second));
      co_return;
    }
    if (!AskAgain(answer->first)) {
      backend::LogError("no fee back for match " + std::to_string(claim.matchId) + ": answer " +
                        std::to_string(answer->first));
      co_return;
    }
    co_await WaitForSecondsRealtime(pause);
    pause = std::min(30.0, pause * 2);
  }
}

}  // namespace

VoidMatchClaim VoidMatchClaimOfCurrentMatch() {
  VoidMatchClaim claim;
  if (auto* u = UserManager::instance) {
    claim.matchId = u->thisTurnMatchId;
    claim.user1 = u->userID;
    claim.user2 = u->otherPlayerUserID;
  }
  if (auto* cm = lobby::CityManager::instance) {
    claim.cityId = cm->currentMap;
    if (std::optional<backend::City> city = cm->GetCity(cm->currentMap)) claim.fee = city->EntryFee;
  }
  return claim;
}

void ClaimVoidMatchRefund(VoidMatchClaim claim) {
  if (auto* net = InternetServices::instance) net->StartRoutine(ClaimRoutine(std::move(claim)));
}

}  // namespace match
