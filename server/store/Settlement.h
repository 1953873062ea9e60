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

// The designs a player's `winsInCity`-th win in `cityId` unlocks.
std::vector<int32_t> Unlocks(const Catalogue& catalogue, const std::string& cityId, int32_t winsInCity);

}  // namespace korvish::store::settlement
