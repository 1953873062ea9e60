#pragma once
// The kind of opponent reported with the match events.
namespace lobby {

enum MatchOpponent : int { Random = 0, Friend = 1, Bot = 2 };

inline const char* MatchOpponentName(MatchOpponent o) {
  switch (o) {
    case Random: return "Random";
    case Friend: return "Friend";
    case Bot: return "Bot";
  }
  return "Random";
}

}  // namespace lobby
