/*
 * Judges the events of one match and keeps its record. Seat fixes the two players and starts
 * White's clock; from then on Check passes or refuses each event, moving the turn from placement
 * to ChangeTurn and on to the other player. A win, a draw, a departure (Left) or a run-out clock
 * (Expire) ends the match in MatchState, and Decide copies that result into the record. Two clocks
 * run side by side: nowMs drives the deadlines, wallMs is what the record stores.
 */
#include "server/rooms/Referee.h"

#include <algorithm>

#include "shared/protocol/MatchMessages.h"

namespace korvish::rooms {

using AI_Korvish::PieceColor;
namespace proto = korvish::protocol;

Referee::Referee(const RefereeSettings& settings, std::string room, std::string city) : settings(settings) {
    rec.room = std::move(room);
    rec.city = std::move(city);
}

void Referee::Seat(int white, int32_t whiteUser, int black, int32_t blackUser, int64_t nowMs, int64_t wallMs) {
    // A second seating is ignored. Since seated() tests whiteActor against 0, actor numbers must
    // not be 0.
    if (seated()) return;
    whiteActor = white;
    blackActor = black;
    rec.white = whiteUser;
    rec.black = blackUser;
    rec.startedAtMs = wallMs;
    // White's clock runs from the start of the match even if White never sends a thing: a player
    // who never moves must not hold the other in the match for ever.
    clockRunning = true;
    // With the default settings this is 40000 + 60000 + 5000, so 105 s after the seating.
    turnDeadline = nowMs + settings.loadingMs + settings.turnMs + settings.graceMs;
}

// Replaces the loading allowance by the first turn's own clock, once. With the defaults and a
// seating at 0, a start at 10000 gives min(105000, 75000) = 75000 and a turn that began at 10000.
// A start at 50000 keeps 105000, and the turn counts as begun at 40000.
void Referee::StartFirstTurn(int64_t nowMs) {
    if (firstTurnStarted) return;
    firstTurnStarted = true;
    // A late loader cannot stretch the first turn past the loading allowance.
    turnDeadline = std::min(turnDeadline, nowMs + settings.turnMs + settings.graceMs);
    turnStartedMs = turnDeadline - settings.turnMs - settings.graceMs;
}

PieceColor Referee::ColorOf(int actor) const {
    if (actor == whiteActor) return AI_Korvish::White;
    if (actor == blackActor) return AI_Korvish::Black;
    return AI_Korvish::Empty;
}

// Tests run from shape to meaning: first the event's form, then the events any member may send,
// then receivers, seat and turn. A refusal returns before the turn state is touched.
std::string Referee::Check(int actor, int32_t userId, int code, const nlohmann::json& content, proto::Receivers to,
                           int64_t nowMs, int64_t wallMs) {
    auto parsed = proto::ParseMatchEvent(code, content);
    if (!parsed.ok()) return parsed.error;
    if (auto* avatar = std::get_if<proto::SetEnemyAvatar>(&*parsed.value)) {
        // Details go to the other player as the server knows the sender.
        if (avatar->userID != userId) return "SetEnemyAvatar must carry the sender's own userID";
        PieceColor color = ColorOf(actor);
        if (color == AI_Korvish::White) shownWhite = *avatar;
        if (color == AI_Korvish::Black) shownBlack = *avatar;
        return {};
    }
    if (auto* number = std::get_if<proto::SetMatchID>(&*parsed.value)) {
        // The other device settles the match under this number: only the room's own will do.
        if (rec.matchId == 0) return "SetMatchID before the room's match has started";
        if (number->matchId != rec.matchId) return "SetMatchID must carry this room's match number";
        return {};
    }
    if (code == proto::LoadedLoadingSceneEvent || code == proto::LoadedGameSceneEvent) {
        // The first report of each stage is kept, to tell who kept a match from starting
        // (VoidMatch.h).
        PieceColor color = ColorOf(actor);
        if (color != AI_Korvish::Empty) {
            LoadingReports& reports = color == AI_Korvish::White ? rec.whiteLoading : rec.blackLoading;
            int64_t& at = code == proto::LoadedLoadingSceneEvent ? reports.loadingSceneAtMs : reports.gameSceneAtMs;
            // 0 stands for not reported, so a repeated report keeps the first time.
            if (at == 0) at = wallMs;
        }
    }
    if (code == proto::LoadedGameSceneEvent && seated()) {
        // Both match screens are up: the match, and White's first turn, start now.
        if (actor == whiteActor) whiteLoaded = true;
        if (actor == blackActor) blackLoaded = true;
        // Once a move is recorded the first turn is over, and a late report must not touch the
        // clock.
        if (whiteLoaded && blackLoaded && rec.moves.empty()) StartFirstTurn(nowMs);
    }
    if (code != proto::StartEnemyTimerEvent && code != proto::PlaceAndRotateEvent && code != proto::ChangeTurnEvent)
        return {};  // the loading handshake: shape only

    if (to != proto::MatchEventReceivers(code))
        return std::string("this event goes to \"") + proto::ReceiversName(proto::MatchEventReceivers(code)) + "\"";
    if (!seated()) return "the match has not started: the room needs its two players";
    PieceColor color = ColorOf(actor);
    if (color == AI_Korvish::Empty) return "only the match's two players may play";
    // Taken before Play below changes the state.
    bool over = state.isOver();
    int mover = state.toMove() == AI_Korvish::White ? whiteActor : blackActor;

    // Handled before the test for a finished match: the player whose placement ended it still owes
    // a ChangeTurn, and that one must be relayed too.
    if (code == proto::ChangeTurnEvent) {
        if (awaitingChangeTurn != actor) return "ChangeTurn only after your own PlaceAndRotate";
        awaitingChangeTurn = 0;
        timerSent = false;
        turnDeadline = nowMs + settings.turnMs + settings.graceMs;
        turnStartedMs = nowMs;
        return {};
    }
    if (over) return "the match is over";
    if (awaitingChangeTurn) return "the turn must be passed with ChangeTurn first";
    if (actor != mover) return "not your turn";
    if (code == proto::StartEnemyTimerEvent) {
        if (timerSent) return "StartEnemyTimer was already sent this turn";
        timerSent = true;
        if (rec.moves.empty()) StartFirstTurn(nowMs);
        return {};
    }
    const auto& place = std::get<proto::PlaceAndRotate>(*parsed.value);
    AI_Korvish::MatchMove move{place.row, place.column, place.quadrant, place.angle};
    auto check = state.Play(color, move);
    if (check != AI_Korvish::MoveCheck::Ok) return std::string("illegal move: ") + AI_Korvish::MoveCheckName(check);
    // The emptiness test has to come before the push below, which makes it false.
    if (rec.moves.empty()) StartFirstTurn(nowMs);  // played without StartEnemyTimer
    rec.moves.push_back({userId, place.row, place.column, place.quadrant, place.angle, wallMs});
    // The turn stays with this actor until its ChangeTurn; until then the other player's placement
    // is refused.
    awaitingChangeTurn = actor;
    if (state.isOver()) Decide(wallMs);
    return {};
}

// Has no effect before the seating, after the end, or for an actor who holds neither colour.
void Referee::Left(int actor, int64_t wallMs) {
    if (!seated() || state.isOver()) return;
    PieceColor color = ColorOf(actor);
    if (color == AI_Korvish::Empty) return;
    if (state.PlayerLeft(color) == AI_Korvish::MoveCheck::Ok) Decide(wallMs);
}

std::optional<int64_t> Referee::Deadline() const {
    if (!seated() || !clockRunning || state.isOver()) return std::nullopt;
    return turnDeadline;
}

std::optional<int64_t> Referee::TurnRunMs(int64_t nowMs) const {
    // Deadline() doubles as the test that the match is seated and undecided.
    if (!Deadline() || !firstTurnStarted) return std::nullopt;
    return std::max<int64_t>(0, nowMs - turnStartedMs);
}

proto::MatchSoFar Referee::SoFar() const {
    proto::MatchSoFar m;
    m.matchId = rec.matchId;
    m.city = rec.city;
    m.white = whiteActor;
    if (!state.isOver()) {
        m.mustPass = awaitingChangeTurn != 0;
        // After a placement the turn still belongs to the player who placed, whatever side
        // MatchState has to move.
        m.turn = m.mustPass ? awaitingChangeTurn : state.toMove() == AI_Korvish::White ? whiteActor : blackActor;
        m.timerSent = timerSent;
    }
    auto player = [](int actor, int32_t user, const proto::SetEnemyAvatar& shown) {
        return proto::MatchSoFar::Player{actor, user, shown.alias, shown.avatarID};
    };
    m.players.push_back(player(whiteActor, rec.white, shownWhite));
    m.players.push_back(player(blackActor, rec.black, shownBlack));
    // Players are listed by actor number, not White first; `white` above tells which one is White.
    std::sort(m.players.begin(), m.players.end(), [](const auto& a, const auto& b) { return a.actor < b.actor; });
    for (const auto& move : rec.moves) m.moves.push_back({move.row, move.column, move.quadrant, move.angle});
    return m;
}

void Referee::Expire(int64_t nowMs, int64_t wallMs) {
    auto deadline = Deadline();
    // The deadline itself counts as late: at nowMs == deadline the turn is lost.
    if (!deadline || nowMs < *deadline) return;
    // The side that has to act: the mover, or the player who placed and owes the ChangeTurn.
    PieceColor late = awaitingChangeTurn ? ColorOf(awaitingChangeTurn) : state.toMove();
    if (state.TimeOut(late) == AI_Korvish::MoveCheck::Ok) Decide(wallMs);
}

// Copies MatchState's result into the record; without a result it leaves the record alone. The
// callers run it right after the step that ended the match.
void Referee::Decide(int64_t wallMs) {
    const auto& r = state.result();
    switch (r.end) {
        case AI_Korvish::MatchEnd::FiveInARow: rec.outcome = MatchOutcome::FiveInARow; break;
        case AI_Korvish::MatchEnd::Draw: rec.outcome = MatchOutcome::Draw; break;
        case AI_Korvish::MatchEnd::TimeOut: rec.outcome = MatchOutcome::TimeOut; break;
        case AI_Korvish::MatchEnd::PlayerLeft: rec.outcome = MatchOutcome::PlayerLeft; break;
        case AI_Korvish::MatchEnd::None: return;
    }
    // The winner is stored as a user id, not an actor number, and as -1 when neither colour won.
    rec.winner = r.winner == AI_Korvish::White ? rec.white : r.winner == AI_Korvish::Black ? rec.black : -1;
    rec.endedAtMs = wallMs;
}

}  // namespace korvish::rooms
