#pragma once
// The house: the server's computer player, seated as the second player (Black) of a random-match
// room whose human found nobody. It plays as the game's own computer opponent would, through the
// same registry requests a device's connection makes, so the room's referee sees and decides its
// match like any other: it shows the disguise (SetEnemyAvatar), answers the loading handshake,
// and on each of its turns starts its clock, waits 3 s and a further 3-10 s, plays the heuristic
// or the search opponent as the rules library chooses for a disguised match of that city and the
// player's match count, and passes the turn 2 s after its marble went down.
//
// House players share the threads of a HousePool: frames the registry hands one are queued (the
// registry holds its lock while it delivers, so nothing is done inside Deliver) and make it due;
// the pool then steps it, and it raises its events as a connection would. Its search advances one
// root move per step. It leaves once the match is decided or its room is gone.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "rules/MatchState.h"
#include "server/rooms/HousePool.h"
#include "server/rooms/Registry.h"
#include "shared/house/Disguise.h"

namespace korvish::rooms {

struct HouseSettings {
    // The house's waits before its moves (the 3 s and the 3-10 s) in percent of the game's own;
    // tests shorten them. 100 plays at the game's pace.
    int64_t pacePercent = 100;
    // The threads all seated houses share (their searches included); 0: one per core.
    int threads = 0;
};

// The match the house sits down to.
struct HouseGame {
    std::string room;
    int32_t matchId = 0;
    std::string city;
    int32_t opponent = 0;     // the human, White
    int matchCount = 0;       // the human's matches so far: the disguised opponent's choice reads it
    house::Disguise disguise;
};

class HousePlayer : public HouseTask, public std::enable_shared_from_this<HousePlayer> {
public:
    // `conn` is a connection number of the service's own sequence, so the registry's seats stay unique.
    HousePlayer(Registry& registry, uint64_t conn, HouseGame game, HouseSettings settings);
    ~HousePlayer() override;
    HousePlayer(const HousePlayer&) = delete;
    HousePlayer& operator=(const HousePlayer&) = delete;

    // The registry's view of this player; seat it with Registry::SeatHouse before Start.
    const Client& client() const { return self; }
    // Plays from now on the threads of `pool`, which keeps it until it is done.
    void Start(HousePool& pool);
    bool finished() const { return done.load(); }
    const HouseGame& game() const { return match; }

    std::optional<int64_t> Step(int64_t nowMs) override;
    void Close() override;

private:
    class Inbox;
    void Handle(const std::string& frame);
    // The room's record has a result, or the room is gone.
    bool MatchDecided() const;
    void OnEvent(int code, const nlohmann::json& content, int actor);
    // The house's move is due: the heuristic decides at once, the search begins (StepSearch).
    void BeginMove();
    // One root move of the search; true once it has decided (and the move was played).
    bool StepSearch();
    void PlayMove(std::optional<AI_Korvish::MatchMove> move);
    void Raise(int code, nlohmann::json content);
    void LeaveRoom();
    int64_t Paced(int64_t ms) const { return ms * settings.pacePercent / 100; }

    Registry& registry;
    HouseGame match;
    HouseSettings settings;
    std::shared_ptr<Inbox> inbox;
    Client self;
    int myActor = 0;
    AI_Korvish::MatchState state;
    std::mt19937_64 rng;
    bool sentLoading = false, sentGame = false;
    bool opponentLeft = false;
    // The turn in progress: when the move is due, then when the turn is passed.
    enum class Phase { Idle, Move, Pass } phase = Phase::Idle;
    int64_t stepAtMs = 0;
    int64_t leaveAtMs = -1;
    // The search in progress, one root move per Step.
    struct Search;
    std::unique_ptr<Search> search;
    std::atomic<bool> done{false};
};

}  // namespace korvish::rooms
