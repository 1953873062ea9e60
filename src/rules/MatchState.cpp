/*
 * Carries a match through its turns as a state machine in which phase_ decides what is accepted,
 * with the checks made before anything changes. Place and Rotate save the board first, so the undo
 * calls restore a copy instead of computing a reverse move. Confirm moves the finished turn into
 * the record and looks for a result, and End closes the match. Play runs the same steps on a copy
 * of the match, and Replay feeds a list through Play.
 */
#include "rules/MatchState.h"

namespace AI_Korvish {

const char* MoveCheckName(MoveCheck check) {
    switch (check) {
    case MoveCheck::Ok: return "ok";
    case MoveCheck::MatchOver: return "match over";
    case MoveCheck::WrongPhase: return "wrong phase";
    case MoveCheck::WrongSide: return "wrong side";
    case MoveCheck::OffBoard: return "off the board";
    case MoveCheck::Occupied: return "hole occupied";
    case MoveCheck::BadQuadrant: return "no such quadrant";
    case MoveCheck::BadAngle: return "angle not -90 or 90";
    }
    return "unknown";
}

const char* TurnPhaseName(TurnPhase phase) {
    switch (phase) {
    case TurnPhase::Placing: return "Placing";
    case TurnPhase::Placed: return "Placed";
    case TurnPhase::Rotated: return "Rotated";
    case TurnPhase::Over: return "Over";
    }
    return "unknown";
}

const char* MatchEndName(MatchEnd end) {
    switch (end) {
    case MatchEnd::None: return "none";
    case MatchEnd::FiveInARow: return "five in a row";
    case MatchEnd::Draw: return "draw";
    case MatchEnd::TimeOut: return "time-out";
    case MatchEnd::PlayerLeft: return "player left";
    }
    return "unknown";
}

MatchState MatchState::StartingFrom(const Board& position, PieceColor toMove) {
    MatchState s;
    // Bits outside the playable holes are masked off, and a hole claimed by both colours goes to
    // White, so no hole holds two marbles.
    s.board_ = Board(position.WhiteBitBoard & BoardHelper::UsedBits,
                     position.BlackBitBoard & BoardHelper::UsedBits & ~position.WhiteBitBoard, toMove, 0);
    s.toMove_ = toMove == Black ? Black : White;
    return s;
}

PieceColor MatchState::ColorAt(int row, int column) const {
    if (row < 0 || row > 5 || column < 0 || column > 5) return Empty;
    // The qualified name is needed because the member function hides the free function of the same
    // name.
    return AI_Korvish::ColorAt(board_, row, column);
}

BoardHelper::Grid MatchState::Grid() const {
    BoardHelper::Grid g{};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) g[size_t(r)][size_t(c)] = int(ColorAt(r, c));
    return g;
}

// The hole at row r, column c is character 6 * r + c, so row 2, column 3 is character 15.
std::string MatchState::Digits() const {
    std::string s;
    s.reserve(36);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) s += char('0' + int(ColorAt(r, c)));
    return s;
}

std::optional<MatchMove> MatchState::openTurn() const {
    if (!placed_) return std::nullopt;
    MatchMove m;
    m.row = placed_->first;
    m.column = placed_->second;
    // Before the quadrant is turned, quadrant and angle keep MatchMove's defaults ("00", -90),
    // which do not stand for a choice; phase() tells the two cases apart.
    if (rotation_) {
        m.quadrant = rotation_->quadrant;
        m.angle = rotation_->angle;
    }
    return m;
}

MoveCheck MatchState::Place(int row, int column) {
    if (isOver()) return MoveCheck::MatchOver;
    if (phase_ != TurnPhase::Placing) return MoveCheck::WrongPhase;
    if (row < 0 || row > 5 || column < 0 || column > 5) return MoveCheck::OffBoard;
    if (ColorAt(row, column) != Empty) return MoveCheck::Occupied;
    // Saved only after all the checks, so a refused call leaves the undo copy as it was.
    beforePlacement_ = board_;
    board_.PlacePieceAt(CellX(row, column), CellY(row, column), toMove_);
    placed_ = Cell{row, column};
    phase_ = TurnPhase::Placed;
    return MoveCheck::Ok;
}

MoveCheck MatchState::UndoPlacement() {
    if (isOver()) return MoveCheck::MatchOver;
    if (phase_ != TurnPhase::Placed) return MoveCheck::WrongPhase;
    board_ = beforePlacement_;
    placed_.reset();
    phase_ = TurnPhase::Placing;
    return MoveCheck::Ok;
}

MoveCheck MatchState::Rotate(const std::string& quadrant, int angle) {
    if (isOver()) return MoveCheck::MatchOver;
    if (phase_ != TurnPhase::Placed) return MoveCheck::WrongPhase;
    // RotationOf answers -1 for a bad name and a bad angle alike, so the name is tested first to
    // report the right reason.
    if (QuadrantIndex(quadrant) < 0) return MoveCheck::BadQuadrant;
    const int r = RotationOf(quadrant, angle);
    if (r < 0) return MoveCheck::BadAngle;
    beforeRotation_ = board_;
    board_.DoRotation(r);
    // Row and column are those of the placement before the turn, even when the turn has carried
    // the marble elsewhere; replaying needs the original hole.
    rotation_ = MatchMove{placed_->first, placed_->second, quadrant, angle};
    phase_ = TurnPhase::Rotated;
    return MoveCheck::Ok;
}

MoveCheck MatchState::UndoRotation() {
    if (isOver()) return MoveCheck::MatchOver;
    if (phase_ != TurnPhase::Rotated) return MoveCheck::WrongPhase;
    board_ = beforeRotation_;
    rotation_.reset();
    phase_ = TurnPhase::Placed;
    return MoveCheck::Ok;
}

MoveCheck MatchState::Confirm() {
    if (isOver()) return MoveCheck::MatchOver;
    if (phase_ != TurnPhase::Rotated) return MoveCheck::WrongPhase;
    moves_.push_back(*rotation_);
    placed_.reset();
    rotation_.reset();
    toMove_ = Opponent(toMove_);
    // Set before the result is looked for, because End must be able to overwrite it with Over.
    phase_ = TurnPhase::Placing;

    // Fives are looked for before the marble count, so a 36th marble that completes a five wins
    // instead of drawing.
    std::vector<Five> fives = FindFives(board_);
    if (!fives.empty()) {
        bool both = false;
        for (const Five& f : fives)
            if (f.color != fives.front().color) both = true;
        // The list is moved into result_ first, so the winner's colour must be read from
        // result_.fives and not from the emptied local.
        result_.fives = std::move(fives);
        End(both ? MatchEnd::Draw : MatchEnd::FiveInARow, both ? Empty : result_.fives.front().color);
    } else if (board_.NumWhite() + board_.NumBlack() == 36) {
        End(MatchEnd::Draw, Empty);
    }
    return MoveCheck::Ok;
}

MoveCheck MatchState::Play(PieceColor side, const MatchMove& move) {
    if (isOver()) return MoveCheck::MatchOver;
    if (side != toMove_) return MoveCheck::WrongSide;
    // Rotate can refuse after Place has succeeded, so the steps run on a copy and a failure leaves
    // this match untouched, its open turn included.
    MatchState trial = *this;
    // The order matters: undoing the rotation brings the phase to Placed, which lets the next line
    // take back the marble as well.
    if (trial.phase_ == TurnPhase::Rotated) trial.UndoRotation();
    if (trial.phase_ == TurnPhase::Placed) trial.UndoPlacement();
    if (MoveCheck c = trial.Place(move.row, move.column); c != MoveCheck::Ok) return c;
    if (MoveCheck c = trial.Rotate(move.quadrant, move.angle); c != MoveCheck::Ok) return c;
    // Cannot be refused here, since the successful Rotate left the phase at Rotated.
    trial.Confirm();
    *this = std::move(trial);
    return MoveCheck::Ok;
}

MoveCheck MatchState::TimeOut(PieceColor sideOutOfTime) {
    if (isOver()) return MoveCheck::MatchOver;
    // Opponent returns White for anything but White, so without this test Empty would hand White
    // the win.
    if (sideOutOfTime != White && sideOutOfTime != Black) return MoveCheck::WrongSide;
    End(MatchEnd::TimeOut, Opponent(sideOutOfTime));
    return MoveCheck::Ok;
}

MoveCheck MatchState::PlayerLeft(PieceColor sideThatLeft) {
    if (isOver()) return MoveCheck::MatchOver;
    if (sideThatLeft != White && sideThatLeft != Black) return MoveCheck::WrongSide;
    End(MatchEnd::PlayerLeft, Opponent(sideThatLeft));
    return MoveCheck::Ok;
}

// Leaves the board, the open turn and the record alone; callers make sure the match is not already
// over, so a result is never replaced.
void MatchState::End(MatchEnd end, PieceColor winner) {
    result_.end = end;
    result_.winner = winner;
    phase_ = TurnPhase::Over;
}

MatchState::ReplayResult MatchState::Replay(const std::vector<MatchMove>& moves) {
    ReplayResult out;
    for (size_t i = 0; i < moves.size(); ++i) {
        // Passing the state's own side to move means WrongSide cannot occur. Moves listed after a
        // decided result are refused: if the third move wins, a fourth gives failedAt 3 and
        // MatchOver.
        const MoveCheck c = out.state.Play(out.state.toMove(), moves[i]);
        if (c != MoveCheck::Ok) {
            out.failedAt = i;
            out.check = c;
            return out;
        }
    }
    out.failedAt = moves.size();
    return out;
}

}  // namespace AI_Korvish
