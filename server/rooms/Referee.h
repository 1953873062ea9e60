#pragma once
// The referee of one two-player match room. It sees every in-match event (codes 1-7) before the
// room relays it: contents must have their shape; StartEnemyTimer, PlaceAndRotate and ChangeTurn
// must come from the player whose turn it is, in that order, and the placement must be legal on
// the room's MatchState; SetEnemyAvatar carries the sender's own userID and SetMatchID the room's
// own match number (its alias and design are the session's check, RoomSession.h). It keeps the
// match record and decides time-outs and departures.
// Not thread-safe: the registry calls it under its lock.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "rules/MatchState.h"
#include "server/rooms/MatchRecord.h"
#include "shared/protocol/MatchMessages.h"
#include "shared/protocol/RoomMessages.h"

namespace korvish::rooms {

struct RefereeSettings {
    int64_t turnMs = 60000;   // the game's turn limit
    int64_t graceMs = 5000;   // allowance for the network on top of it
    int64_t loadingWaitMs = 30000;  // how long the game's loading screen waits for the other device
    // From the seating to the match screens: the searching screen's finish, the loading screen
    // and its wait for the other device (30 s at most). The first turn's clock starts when both
    // devices report their match screen loaded, and at the latest once this has passed.
    int64_t loadingMs = 40000;
};

class Referee {
public:
    Referee(const RefereeSettings& settings, std::string room, std::string city);

    // The room holds its two players: White is the one who was there first.
    void Seat(int whiteActor, int32_t whiteUser, int blackActor, int32_t blackUser, int64_t nowMs, int64_t wallMs);
    bool seated() const { return whiteActor != 0; }

    // Checks event `code` from `actor`; "" when it may be relayed (the match moves on), else why
    // it is refused (nothing changes).
    std::string Check(int actor, int32_t userId, int code, const nlohmann::json& content, protocol::Receivers to,
                      int64_t nowMs, int64_t wallMs);

    // A seated player gave its place up (left, or its reserved place expired).
    void Left(int actor, int64_t wallMs);
    // Ends the match when the player to act let the turn and its grace run out.
    void Expire(int64_t nowMs, int64_t wallMs);
    // When Expire next has something to do.
    std::optional<int64_t> Deadline() const;
    // How long the turn being played has run by this clock (nullopt before White's first turn
    // and once decided): a device back from a lost connection sets its own clock by it.
    std::optional<int64_t> TurnRunMs(int64_t nowMs) const;

    // The match so far for a device that lost its own copy of it (a game started again): the
    // moves, whose turn it is, and what each player showed of itself. Meaningful once seated.
    protocol::MatchSoFar SoFar() const;

    const MatchRecord& record() const { return rec; }
    MatchRecord& record() { return rec; }

private:
    AI_Korvish::PieceColor ColorOf(int actor) const;
    void Decide(int64_t wallMs);

    RefereeSettings settings;
    MatchRecord rec;
    AI_Korvish::MatchState state;
    int whiteActor = 0;
    int blackActor = 0;
    void StartFirstTurn(int64_t nowMs);

    bool clockRunning = false;      // from the seating on
    bool firstTurnStarted = false;  // the first turn's own clock (not only the loading allowance)
    bool whiteLoaded = false;       // LoadedGameScene seen from each seat
    bool blackLoaded = false;
    int64_t turnDeadline = 0;
    int64_t turnStartedMs = 0;      // when the open turn's clock started
    bool timerSent = false;         // StartEnemyTimer of the open turn
    int awaitingChangeTurn = 0;     // actor that placed and must now pass the turn
    // The name and design each side's SetEnemyAvatar showed (White, Black), as relayed.
    protocol::SetEnemyAvatar shownWhite, shownBlack;
};

}  // namespace korvish::rooms
