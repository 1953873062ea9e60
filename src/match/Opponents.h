#pragma once
// The one place where the kind of match picks the opponent.
#include "backend/UserManager.h"
#include "match/Opponent.h"
#include "platform/core/GameObject.h"

namespace match {

// Adds the opponent of a match of this kind to `host` and returns it; nullptr for an online
// match, whose opponent's moves arrive as in-match messages.
Opponent* AddOpponentFor(backend::GameMode mode, platform::GameObject* host);

}  // namespace match
