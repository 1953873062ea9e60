#pragma once
// The match scene: the board of four quadrants and 36 holes, the players' panels, the turning
// controls and confirmations, and the quit, no-network and result windows.
#include "platform/core/Scene.h"

namespace scenes {

void BuildGameScene(platform::Scene& scene);
// Registers "LoadingScene" and "GameScene".
void RegisterMatchScenes(platform::SceneManager& scenes);

}  // namespace scenes
