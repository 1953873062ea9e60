#pragma once
// The house: the server's computer player, seated as the second player (Black) of a random-match
// room whose human found nobody. It plays as the game's own computer opponent would, through the
// same registry requests a device's connection makes, so the room's referee sees and decides its
// match like any other: it shows the disguise (SetEnemyAvatar), answers the loading handshake,
// and on each of its turns starts its clock, waits 3 s and a further 3-10 s, plays the heuristic
// or the search opponent as the rules library chooses for a disguised match of that city and the
// player's match count, and passes the turn 2 s after its marble went down.
//
// Each house player runs on a thread of its own: frames the registry hands it are queued (the
// registry holds its lock while it delivers, so nothing is done inside Deliver), and the thread
// raises its events as a connection would. It leaves once the match is decided or its room is gone.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "rules/MatchState.h"
#include "server/rooms/Registry.h"
#include "shared/house/Disguise.h"

namespace korvish::rooms {

struct HouseSettings {
    // The house's waits before its moves (the 3 s and the 3-10 s) in percent of the game's own;
    // tests shorten them. 100 plays at the game's pace.
    int64_t pacePercent = 100;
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

class HousePlayer {
public:
    // `conn` is a connection number of the service's own sequence, so the registry's seats stay unique.
    HousePlayer(Registry& registry, uint64_t conn, HouseGame game, HouseSettings settings);
    ~HousePlayer();  // stops the thread (leaving its room) and waits for it
    HousePlayer(const HousePlayer&) = delete;
    HousePlayer& operator=(const HousePlayer&) = delete;

    // The registry's view of this player; seat it with Registry::SeatHouse before Start.
    const Client& client() const { return self; }
    void Start();
    bool finished() const { return done.load(); }
    const HouseGame& game() const { return match; }

private:
    class Inbox;
    void Run();
    void Handle(const std::string& frame);
    void OnEvent(int code, const nlohmann::json& content, int actor);
    void PlayTurn();
    std::optional<AI_Korvish::MatchMove> ChooseMove();
    void Raise(int code, nlohmann::json content);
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
    enum class Step { Idle, Move, Pass } step = Step::Idle;
    int64_t stepAtMs = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> done{false};
    std::thread worker;
};

}  // namespace korvish::rooms
