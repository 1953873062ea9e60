#pragma once
// The first scene of the game. It holds the run-long managers (which outlive it) and a plain
// splash while the player is loaded.
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "shell/BlockCanvas.h"

namespace scenes {

// The first scene's own component; it has no behaviour of its own.
class SplashScene : public platform::Component {
 public:
  static constexpr const char* kName = "SplashScene";
};

// The input blocker the first scene builds (its component lives with the shell's overlays).
using shell::BlockCanvas;

void BuildSplashScene(platform::Scene& scene);
// Registers the scenes from the first scene to the main menu.
void RegisterStartupScenes(platform::SceneManager& scenes);

}  // namespace scenes
