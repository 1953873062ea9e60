#pragma once
// What a refereed match room keeps of its match: the players, the city, every move with the
// server's time, and the result. The web API checks reports against it and serves it back.
#include <cstdint>
#include <string>
#include <vector>

namespace korvish::rooms {

enum class MatchOutcome { None = 0, FiveInARow = 1, Draw = 2, TimeOut = 3, PlayerLeft = 4 };
const char* MatchOutcomeName(MatchOutcome outcome);

struct RecordedMove {
    int32_t userId = 0;        // the mover
    int row = 0;
    int column = 0;
    std::string quadrant;
    int angle = 0;
    int64_t atMs = 0;          // server time, milliseconds since 1970
};

// When a player reported its loading screen's stages (LoadedLoadingScene, LoadedGameScene):
// server time, milliseconds since 1970; 0 until reported.
struct LoadingReports {
    int64_t loadingSceneAtMs = 0;
    int64_t gameSceneAtMs = 0;
};

struct MatchRecord {
    int32_t matchId = 0;       // the web API's match number; 0 until startmatch
    std::string room;
    std::string city;          // the room's "map", or the city startmatch named
    int32_t white = 0;         // user numbers
    int32_t black = 0;
    int64_t startedAtMs = 0;   // when the second player took its seat
    LoadingReports whiteLoading, blackLoading;
    std::vector<RecordedMove> moves;
    MatchOutcome outcome = MatchOutcome::None;
    int32_t winner = -1;       // user number of the winner; -1 for a draw or while undecided
    int64_t endedAtMs = 0;

    bool decided() const { return outcome != MatchOutcome::None; }
};

}  // namespace korvish::rooms
