#pragma once
// A match as it starts: the lobby's setup of it and this device's player. The scene builders read
// it from the player state once, where they build the match's screens, and hand each screen the
// one value; nothing in the match reads the match-wide values of the player state as it goes.
// The match number is the exception that proves the rule: in a match between two devices it may
// arrive through the room after the start, so what reports the result asks for it then.
#include <cstdint>
#include <string>

#include "backend/UserManager.h"

namespace match {

struct MatchAtStart {
  backend::MatchSetup setup;  // kind of match, this device's colour, the opponent
  std::string alias;          // this device's player
  int32_t avatarID = 0;
  int32_t userID = 0;

  static MatchAtStart Of(const backend::UserManager& player) {
    return {player.CurrentMatch(), player.alias, player.avatarID, player.userID};
  }
  bool playedInRoom() const { return backend::PlayedInRoom(setup.mode); }
};

}  // namespace match
