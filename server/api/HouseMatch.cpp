#include "server/api/HouseMatch.h"

#include "rules/Board.h"
#include "rules/MatchMove.h"
#include "rules/MatchState.h"

namespace korvish::api {

namespace {

using namespace AI_Korvish;

// True when `side`, to move on `board`, has a turn that makes five of its own at once.
bool WinsAtOnce(Board board, PieceColor side) {
    board.CurrentPlayer = side;
    for (const Board& next : board.GenerateSubBoards())
        if (next.GetWinner() == side) return true;
    return false;
}

}  // namespace

HouseMatchCheck CheckHouseMatch(std::string_view movesText, HouseClaim claim) {
    HouseMatchCheck out;
    MoveListParse parsed = DecodeMoves(movesText);
    if (!parsed.ok()) return out.refusal = "Moves: " + parsed.error, out;
    MatchState state;
    for (size_t i = 0; i < parsed.moves.size(); ++i) {
        const PieceColor side = i % 2 == 0 ? White : Black;
        Board before = state.board();
        MoveCheck check = state.Play(side, parsed.moves[i]);
        if (check != MoveCheck::Ok)
            return out.refusal = "move " + std::to_string(i + 1) + " cannot be played: " + MoveCheckName(check), out;
        if (side == White) {
            ++out.playerMoves;
            continue;
        }
        ++out.houseMoves;
        // The house's own search keeps to moves the player cannot answer with five whenever it has
        // one: a move that makes the player's five, or lets the player make one next, is not its own.
        bool losing = state.isOver() ? state.result().winner == White : WinsAtOnce(state.board(), White);
        if (losing) {
            before.CurrentPlayer = Black;
            if (!before.GenerateSafeBoards(false).empty())
                return out.refusal = "move " + std::to_string(i + 1) + " is not one the house plays", out;
        }
    }
    const MatchResult& result = state.result();
    bool shown = claim == HouseClaim::PlayerWins ? result.end == MatchEnd::FiveInARow && result.winner == White
                                                 : result.end == MatchEnd::Draw;
    if (!shown) return out.refusal = "the moves do not end in the result reported", out;
    return out;
}

}  // namespace korvish::api
