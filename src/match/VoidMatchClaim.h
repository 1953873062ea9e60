#pragma once
// An online match that ended before its first move (the loading screen gave up, or the other
// player left before White's first turn was played) has no result: the back end gives the entry
// fee back to the player not to blame. This device took its fee when the loading screen began;
// the claim mirrors what the back end decided, once the room has let this device go (the match
// is decided by then). It runs on a run-long manager, since the match's scenes close at once.
#include <cstdint>
#include <string>

namespace match {

struct VoidMatchClaim {
  int32_t matchId = 0;        // 0 when this device never learnt the number
  int32_t fee = 0;            // what this device took for the match
  // When this device asked for the match number and had no answer yet: the request, asked again
  // with its key, tells whether the back end started the match (and took the fee) or not.
  bool numberAsked = false;
  std::string numberKey;
  int32_t user1 = 0, user2 = 0;
  std::string cityId;
};

// The claim of the match that this device is playing now, from the player state.
VoidMatchClaim VoidMatchClaimOfCurrentMatch();
// Starts the claim; the fee given back, if any, is added to the player's coins.
void ClaimVoidMatchRefund(VoidMatchClaim claim);

}  // namespace match
