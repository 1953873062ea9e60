// Arbitrary bytes as a move list. Decoding must never crash; a refused text says why and yields
// no moves; an accepted one encodes back to the same text, and its replay either plays every move
// or names the first one refused, with the state holding exactly the moves before it.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rules/MatchMove.h"
#include "rules/MatchState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const AI_Korvish::MoveListParse parse = AI_Korvish::DecodeMoves(text);
  if (!parse.ok()) {
    if (parse.error.empty() || !parse.moves.empty()) std::abort();
    return 0;
  }
  if (AI_Korvish::EncodeMoves(parse.moves) != text) std::abort();
  const AI_Korvish::MatchState::ReplayResult r = AI_Korvish::MatchState::Replay(parse.moves);
  if (r.ok() != (r.failedAt == parse.moves.size())) std::abort();
  if (r.state.moves().size() != r.failedAt) std::abort();
  return 0;
}
