/*
 * Works out what the end of a match is worth purely from its arguments, without touching a
 * database or a clock. CheckReport says whether a report stands, Payouts turns the winner into one
 * entry per human player, and LimitDraw then trims a draw's entry, which it recognises by the
 * "draw" reason that Payouts set.
 */
#include "server/store/Settlement.h"

#include <algorithm>
#include <string_view>

#include "shared/economy/Rewards.h"

namespace korvish::store::settlement {

Result CheckReport(const Match& match, int32_t reporter, int32_t winner) {
    if (reporter != match.userId1 && reporter != match.userId2)
        return Result::Fail(Outcome::Forbidden, "only a player of the match may report it");
    if (match.voided)
        return Result::Fail(Outcome::Conflict, "the match ended before its first move and its fees were given back");
    // This comes before the winner is looked at, so a late report is Ok whatever winner it names;
    // the caller must keep the stored result.
    if (match.finished) return {};
    if (winner != -1 && winner != match.userId1 && winner != match.userId2)
        return Result::Fail(Outcome::Invalid, "the winner must be one of the two players or -1");
    return {};
}

std::vector<Payout> Payouts(const Match& match, int32_t winner, int32_t prize) {
    std::vector<Payout> out;
    for (int32_t u : {match.userId1, match.userId2}) {
        if (u == kHouseUserId) continue;
        auto outcome = winner == -1  ? economy::MatchOutcome::Draw
                       : winner == u ? economy::MatchOutcome::Win
                                     : economy::MatchOutcome::Loss;
        Payout p;
        p.userId = u;
        p.coins = economy::MatchReward(outcome, prize);
        p.reason = outcome == economy::MatchOutcome::Draw ? "draw" : "prize";
        p.points = economy::MatchPoints(outcome);
        p.won = outcome == economy::MatchOutcome::Win;
        out.push_back(p);
    }
    return out;
}

void LimitDraw(Payout& payout, const DrawsToday& today) {
    if (std::string_view(payout.reason) != "draw") return;
    if (today.byPlayer < kPaidDrawsPerPlayerPerDay && today.byPair < kPaidDrawsPerPairPerDay) return;
    // With a draw reward of 126 and a fee of 100, a second draw against the same opponent (byPair
    // 1) pays min(126, 100) = 100. A negative feePaid counts as 0, so the payout cannot turn into
    // a charge.
    payout.coins = std::min(payout.coins, std::max<int64_t>(today.feePaid, 0));
    payout.reason = kDrawFeeBack;
    payout.points = 0;
}

std::vector<int32_t> Unlocks(const Catalogue& catalogue, const std::string& cityId, int32_t winsInCity) {
    return catalogue.UnlockedBy(cityId, winsInCity);
}

}  // namespace korvish::store::settlement
