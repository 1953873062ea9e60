#pragma once
// One confirmed turn of a match and the compact text form of a list of them.
//
// Text form of a move list: the moves in playing order, joined by '-'; the empty list is the empty
// text. Each move is one token of exactly five characters:
//   row (0-5), column (0-5), quadrant name ("00", "01", "10" or "11"), direction ('c' clockwise,
//   the angle -90; 'a' anticlockwise, the angle +90).
// Example: "2301c-5511a" is White at row 2 column 3 turning quadrant "01" clockwise, then Black at
// row 5 column 5 turning quadrant "11" anticlockwise. Every character is URL-safe, so the text
// goes into a query parameter as it is. Decoding is strict: no spaces, no empty token, no leading
// or trailing '-', no other letters, at most 36 moves (a board holds 36 marbles). Decoding checks
// the form only; whether the moves can be played in that order is MatchState::Replay's question.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/PieceColor.h"
#include "rules/Quadrant.h"

namespace AI_Korvish {

struct MatchMove {
    int row = 0;                  // 0 at the top
    int column = 0;               // 0 at the left
    std::string quadrant = "00";  // "00" rows 0-2 x columns 0-2, "01" rows 0-2 x columns 3-5,
                                  // "10" rows 3-5 x columns 0-2, "11" rows 3-5 x columns 3-5
    int angle = -90;              // -90 clockwise, +90 anticlockwise (as the board is seen)

    bool operator==(const MatchMove&) const = default;
};

inline constexpr size_t kMaxMatchMoves = 36;
inline constexpr char kMoveSeparator = '-';

// A computer opponent's move (either opponent's record: row, column, subBoard 1-4, direction
// 0 anticlockwise, 1 clockwise) as the match plays it; the quadrant is empty when subBoard is not
// 1-4.
template <typename ComputerMove>
MatchMove MatchMoveOf(const ComputerMove& m) {
    const char* name = SubBoardName(m.subBoard);
    return MatchMove{m.row, m.column, name ? name : "", m.direction == 0 ? 90 : -90};
}

// The Rotation of a quadrant turn; -1 when the name or the angle (other than -90, +90) is wrong.
int RotationOf(std::string_view quadrant, int angle);

// True when the move's fields are each in range (it says nothing of the position).
bool IsWellFormed(const MatchMove& move);

// The five-character token of one well-formed move; empty for a move that is not well formed.
std::string EncodeMove(const MatchMove& move);
std::optional<MatchMove> DecodeMove(std::string_view token);

// The text of a list; empty when any move is not well formed or the list is longer than
// kMaxMatchMoves (an empty list also encodes as empty: check IsWellFormed first where it matters).
std::string EncodeMoves(const std::vector<MatchMove>& moves);

struct MoveListParse {
    std::vector<MatchMove> moves;
    std::string error;  // empty on success; otherwise what was wrong and at which token (1-based)
    bool ok() const { return error.empty(); }
};
MoveListParse DecodeMoves(std::string_view text);

}  // namespace AI_Korvish
