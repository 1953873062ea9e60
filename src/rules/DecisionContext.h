#pragma once

#include <string>

namespace AI_Korvish {

// The kind of match, by the values the match side uses for its own mode.
enum GameMode : int {
    LocalPVP = 0,
    LocalAI = 1,
    Online = 2,
    FakeOnline = 3,
};

// What the decision maker needs to know about the match; the match fills it from its player state
// and city manager, so the rules never reach into either.
struct DecisionContext {
    GameMode mode = LocalAI;
    std::string city;     // the current map, "1" ... "4"
    int difficulty = 2;   // the chosen difficulty, 1 ... 4
    int matchCount = 0;   // the player's match count
};

enum class OpponentKind {
    Heuristic,  // KorvishAI::AI
    Search,     // AI_Korvish::AI with the timed player
};

// Which opponent plays the computer's side of this match.
inline OpponentKind ChooseOpponent(const DecisionContext& ctx) {
    if (ctx.mode == FakeOnline) {
        if (ctx.city == "4" && !(ctx.matchCount > 0 && ctx.matchCount % 4 == 0)) return OpponentKind::Heuristic;
        return OpponentKind::Search;
    }
    return ctx.difficulty == 1 ? OpponentKind::Heuristic : OpponentKind::Search;
}

}  // namespace AI_Korvish
