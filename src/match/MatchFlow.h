#pragma once
// What the match needs from the scene flow, handed in by whoever builds the match scenes, so
// that the match knows no scene or menu code.
#include <functional>

namespace match {

struct MatchFlow {
  // Lift the input blocker that was raised while the match loaded.
  std::function<void()> unblockInput;
  // Close the loading screen's scene (the match shows over it until then).
  std::function<void()> closeLoadingScene;
  // Leave the match for the main menu.
  std::function<void()> returnToMenu;
};

}  // namespace match
