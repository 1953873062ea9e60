/*
 * Turns the server's account of a match into a setup and a rules state, or into an error text and
 * no result. Seats and colours are settled first, then the passed turns are replayed, then a last
 * unpassed move is played on top. The claimed turn is checked last, because it is compared with
 * the side the replayed state gives.
 */
#include "match/ResumedMatch.h"

namespace match {

std::optional<ResumedMatch> ResumeFrom(const korvish::protocol::MatchSoFar& soFar, int myActor, int64_t turnRunMs,
                                       std::string& error) {
  using korvish::protocol::MatchSoFar;
  const MatchSoFar::Player* me = nullptr;
  const MatchSoFar::Player* other = nullptr;
  for (const auto& p : soFar.players) {
    if (p.actor == myActor) me = &p;
    else other = &p;
  }
  // The count alone is not enough: two entries with the same actor would leave one pointer null,
  // and both are dereferenced below.
  if (soFar.players.size() != 2 || !me || !other) {
    error = "the match is not one of this device's two players";
    return std::nullopt;
  }
  if (soFar.white != me->actor && soFar.white != other->actor) {
    error = "White is neither player";
    return std::nullopt;
  }
  ResumedMatch r;
  const bool white = soFar.white == myActor;
  r.setup.mode = backend::Online;
  r.setup.color = white ? backend::White : backend::Black;
  r.setup.opponent = {other->alias, other->avatarId, other->userId};
  r.setup.matchId = soFar.matchId;
  r.setup.opponentLoaded = true;
  r.setup.resumed = backend::ResumedSeat{soFar, myActor, turnRunMs};
  r.city = soFar.city;
  r.turnRunMs = turnRunMs;

  std::vector<AI_Korvish::MatchMove> moves;
  for (const auto& m : soFar.moves) moves.push_back({m.row, m.column, m.quadrant, m.angle});
  // A pass still owed leaves the last move an open turn (placed and turned, not passed), as it
  // stands on the device that made it.
  const bool owed = soFar.turn != 0 && soFar.mustPass;
  if (owed && moves.empty()) {
    error = "a pass is owed before any move";
    return std::nullopt;
  }
  std::optional<AI_Korvish::MatchMove> open;
  if (owed) {
    // With five moves and a pass owed, four are replayed and the fifth is placed and turned below,
    // so its side is still to move.
    open = moves.back();
    moves.pop_back();
  }
  auto replay = AI_Korvish::MatchState::Replay(moves);
  if (!replay.ok()) {
    error = "move " + std::to_string(replay.failedAt + 1) + " is illegal: " + AI_Korvish::MoveCheckName(replay.check);
    return std::nullopt;
  }
  r.state = std::move(replay.state);
  if (open) {
    AI_Korvish::MoveCheck check = r.state.Place(open->row, open->column);
    if (check == AI_Korvish::MoveCheck::Ok) check = r.state.Rotate(open->quadrant, open->angle);
    if (check != AI_Korvish::MoveCheck::Ok) {
      // The open move was popped, so with five moves the size is 4 and the text names move 5.
      error = "move " + std::to_string(moves.size() + 1) + " is illegal: " + AI_Korvish::MoveCheckName(check);
      return std::nullopt;
    }
  }
  // Must come before the turn check, which refuses NotSet.
  if (soFar.turn == 0) return r;  // decided: nobody acts

  auto colorOf = [&](int actor) {
    if (actor == soFar.white) return backend::White;
    if (actor == me->actor || actor == other->actor) return backend::Black;
    return backend::NotSet;
  };
  r.toAct = colorOf(soFar.turn);
  r.mustPass = soFar.mustPass;
  r.timerSent = soFar.timerSent;
  // Whose turn follows from the moves (an owed pass is the open turn's side).
  const backend::PlayerColor expected = r.state.toMove() == AI_Korvish::White ? backend::White : backend::Black;
  // An actor who is neither player gives NotSet and is refused, as is a turn in a match the rules
  // call over.
  if (r.toAct == backend::NotSet || r.toAct != expected || r.state.isOver()) {
    error = "whose turn it is does not follow from the moves";
    return std::nullopt;
  }
  return r;
}

}  // namespace match
