#pragma once
// The first scene of the game. It holds the run-long managers (which outlive it) and a plain
// splash while the player is loaded.
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"

namespace scenes {

// The first scene's own component; it has no behaviour of its own.
class SplashScene : public platform::Component {
 public:
  static constexpr const char* kName = "SplashScene";
};

// A full-screen layer over everything that swallows touches while scene changes run.
class BlockCanvas : public platform::Component {
 public:
  static BlockCanvas* instance;
  platform::GameObject* blocker = nullptr;
  BlockCanvas() { instance = this; }
  BlockCanvas(const BlockCanvas&) = delete;
  ~BlockCanvas() override;
  void Block();
  void Unblock();
  bool isBlocking() const;
};

void BuildSplashScene(platform::Scene& scene);
// Registers the scenes from the first scene to the main menu.
void RegisterStartupScenes(platform::SceneManager& scenes);

}  // namespace scenes
