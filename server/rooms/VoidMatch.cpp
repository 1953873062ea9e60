#include "server/rooms/VoidMatch.h"

#include "shared/house/Disguise.h"

#include <utility>

namespace korvish::rooms {

namespace {

// True when `waited` reported the stage at `reportedAt`, `other` never did, and the match ended
// at least the loading wait after the report.
bool WaitedInVain(int64_t reportedAt, int64_t otherReportedAt, int64_t endedAt, int64_t loadingWaitMs) {
    return reportedAt != 0 && otherReportedAt == 0 && endedAt - reportedAt >= loadingWaitMs;
}

}  // namespace

VoidVerdict VoidOf(const MatchRecord& record, int64_t loadingWaitMs) {
    VoidVerdict v;
    if (record.outcome != MatchOutcome::PlayerLeft || !record.moves.empty()) return v;
    // The room's decision names the player who stayed as the winner.
    const bool whiteLeft = record.winner == record.black;
    int32_t leaver = whiteLeft ? record.white : record.black;
    int32_t stayer = whiteLeft ? record.black : record.white;
    const LoadingReports& left = whiteLeft ? record.whiteLoading : record.blackLoading;
    const LoadingReports& stayed = whiteLeft ? record.blackLoading : record.whiteLoading;
    if (WaitedInVain(left.gameSceneAtMs, stayed.gameSceneAtMs, record.endedAtMs, loadingWaitMs) ||
        WaitedInVain(left.loadingSceneAtMs, stayed.loadingSceneAtMs, record.endedAtMs, loadingWaitMs))
        std::swap(leaver, stayer);
    v.isVoid = true;
    v.toBlame = leaver;
    // The house (the server's computer player) paid no fee and is given none back.
    if (stayer != house::kHouseUserId) v.refundTo = {stayer};
    return v;
}

}  // namespace korvish::rooms
