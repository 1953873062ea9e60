#pragma once
// One match under the rules, free of any screen, clock or network: the position, whose turn it
// is, which half of the turn is open (with the undo steps the match screen offers), the result
// once decided, and the confirmed moves in order so that a match can be recorded and replayed.
//
// A turn: Place (a marble of the side to move in an empty hole), Rotate (a quadrant by 90
// degrees), Confirm. Until Confirm, UndoRotation and UndoPlacement step back. Confirm checks for
// five in a row (FindFives) after the turn: fives of one colour win for it, fives of both colours
// or a full board without a five draw. A time-out or a player leaving ends the match at any point,
// the open turn unrecorded. Every operation checks its arguments and the phase; a refused one
// returns why and changes nothing.
#include <optional>
#include <string>
#include <vector>

#include "rules/Board.h"
#include "rules/BoardHelper.h"
#include "rules/Fives.h"
#include "rules/MatchMove.h"
#include "rules/PieceColor.h"

namespace AI_Korvish {

enum class TurnPhase : int {
    Placing = 0,  // the side to move must place a marble
    Placed = 1,   // a marble is placed; a quadrant must be turned (or the placement undone)
    Rotated = 2,  // placed and turned; Confirm ends the turn (or the turn is undone)
    Over = 3,     // the result is decided
};

enum class MatchEnd : int { None = 0, FiveInARow = 1, Draw = 2, TimeOut = 3, PlayerLeft = 4 };

enum class MoveCheck : int {
    Ok = 0,
    MatchOver,
    WrongPhase,   // e.g. Rotate before Place, Confirm before Rotate
    WrongSide,    // not that colour's turn
    OffBoard,     // row or column outside 0-5
    Occupied,     // the hole holds a marble
    BadQuadrant,  // not "00", "01", "10" or "11"
    BadAngle,     // not -90 or +90
};
const char* MoveCheckName(MoveCheck check);
const char* TurnPhaseName(TurnPhase phase);
const char* MatchEndName(MatchEnd end);

struct MatchResult {
    MatchEnd end = MatchEnd::None;
    PieceColor winner = Empty;  // White or Black; Empty for a draw and while undecided
    std::vector<Five> fives;    // every five on the board after the deciding turn, in line order
    bool decided() const { return end != MatchEnd::None; }
};

class MatchState {
public:
    MatchState() = default;  // the empty board, White to place
    // A match from a set position (puzzles, tests); the move record starts there.
    static MatchState StartingFrom(const Board& position, PieceColor toMove);

    // The position as it stands, the open turn's placement and turn included.
    const Board& board() const { return board_; }
    PieceColor ColorAt(int row, int column) const;  // Empty off the board
    BoardHelper::Grid Grid() const;                  // [row][column]: 0 empty, 1 White, 2 Black
    std::string Digits() const;                      // 36 digits, row by row from the top

    PieceColor toMove() const { return toMove_; }
    TurnPhase phase() const { return phase_; }
    bool isOver() const { return phase_ == TurnPhase::Over; }
    const MatchResult& result() const { return result_; }
    const std::vector<MatchMove>& moves() const { return moves_; }
    // The open turn: the hole placed in (Placed, Rotated) and the turn chosen (Rotated).
    std::optional<Cell> placed() const { return placed_; }
    std::optional<MatchMove> openTurn() const;

    MoveCheck Place(int row, int column);
    MoveCheck UndoPlacement();  // Placed -> Placing
    MoveCheck Rotate(const std::string& quadrant, int angle);
    MoveCheck UndoRotation();   // Rotated -> Placed
    // Records the turn, decides any result and passes the turn (the side to move changes also
    // when the turn decided the result).
    MoveCheck Confirm();
    // A whole turn of `side` at once (the computer's, a remote player's, a replayed one); from an
    // open turn of that side the open turn is dropped first. All or nothing.
    MoveCheck Play(PieceColor side, const MatchMove& move);

    // The match ends with the other side winning. Refused (MatchOver) once decided, WrongSide for
    // a colour other than White or Black.
    MoveCheck TimeOut(PieceColor sideOutOfTime);
    MoveCheck PlayerLeft(PieceColor sideThatLeft);

    // Plays the moves from the empty board, White first. On success `failedAt` is the move count;
    // otherwise it is the 0-based index of the first move refused and `check` says why.
    struct ReplayResult;
    static ReplayResult Replay(const std::vector<MatchMove>& moves);

private:
    void End(MatchEnd end, PieceColor winner);

    Board board_{};
    Board beforePlacement_{};
    Board beforeRotation_{};
    PieceColor toMove_ = White;
    TurnPhase phase_ = TurnPhase::Placing;
    std::optional<Cell> placed_;
    std::optional<MatchMove> rotation_;
    MatchResult result_;
    std::vector<MatchMove> moves_;
};

struct MatchState::ReplayResult {
    MatchState state;
    size_t failedAt = 0;
    MoveCheck check = MoveCheck::Ok;
    bool ok() const { return check == MoveCheck::Ok; }
};

}  // namespace AI_Korvish
