#pragma once
// The economy's rules for the end of a match, free of storage: who may report it, what each
// player is paid and scores, and which designs a win unlocks, by the shared economy's numbers
// (shared/economy). The store applies what they say.
#include <cstdint>
#include <string>
#include <vector>

#include "server/store/Economy.h"
#include "server/store/Records.h"

namespace korvish::store::settlement {

// Whether `reporter` may report `winner` for `match`: Ok, Forbidden (not a player of it) or
// Invalid (a winner who is neither player nor -1 for a draw). A settled match takes any report
// from its players and stays as it is; a void one (RefundMatch) takes none (Conflict).
Result CheckReport(const Match& match, int32_t reporter, int32_t winner);

// What one human player of a settled match gets.
struct Payout {
    int32_t userId = 0;
    int64_t coins = 0;        // prize or draw reward; 0 for the loser
    const char* reason = "";  // the ledger's reason for `coins`
    int32_t points = 0;       // leaderboard points
    bool won = false;         // counts a win in the match's city
};

// One entry per human player (the house is paid nothing), in the match's player order.
std::vector<Payout> Payouts(const Match& match, int32_t winner, int32_t prize);

// A draw pays more than its fee (0.7 x prize, and a prize is 1.8 x the fee), so draws between
// accounts one person holds would make coins from nothing. Per day (local midnight to midnight) a
// player's draws pay the draw reward only for its first kPaidDrawsPerPlayerPerDay, and only the
// first kPaidDrawsPerPairPerDay of them against any one human opponent. Any other draw gives the
// player its entry fee back (at most the draw reward) and scores nothing.
inline constexpr int32_t kPaidDrawsPerPlayerPerDay = 3;
inline constexpr int32_t kPaidDrawsPerPairPerDay = 1;
inline constexpr const char* kDrawFeeBack = "draw_fee_back";

struct DrawsToday {
    int32_t byPlayer = 0;   // draws that paid the reward to this player today
    int32_t byPair = 0;     // of those, against this opponent (0 against the house)
    int64_t feePaid = 0;    // the entry fee this player paid for the match
};

// Applies the rule to the payout of a draw; other payouts stay as they are.
void LimitDraw(Payout& payout, const DrawsToday& today);

// The designs a player's `winsInCity`-th win in `cityId` unlocks.
std::vector<int32_t> Unlocks(const Catalogue& catalogue, const std::string& cityId, int32_t winsInCity);

}  // namespace korvish::store::settlement
