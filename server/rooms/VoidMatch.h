#pragma once
// A match that ended before its first move because a player left (during the loading screens or
// before White's first turn was played) has no result: it is void, nobody wins or scores, and
// the entry fee goes back to the player who is not to blame. The one to blame is the player who
// left, unless it had reported a loading stage that the other never reached and had then waited
// the loading screen's whole wait for it (the game gives up and leaves after that wait): then it
// is the other, who kept the match from starting. The fee of the one to blame is kept, as when
// a player leaves any match. Pure: the store applies it (Store::RefundMatch).
#include <cstdint>
#include <vector>

#include "server/rooms/MatchRecord.h"

namespace korvish::rooms {

struct VoidVerdict {
    bool isVoid = false;
    int32_t toBlame = 0;             // user number
    std::vector<int32_t> refundTo;   // the players who get their fee back
};

// `loadingWaitMs` is how long the game's loading screen waits for the other device.
VoidVerdict VoidOf(const MatchRecord& record, int64_t loadingWaitMs);

}  // namespace korvish::rooms
