#pragma once
// The shop scene as the scene flow opens it: its builder with the way back to the menu, the
// analytics of a purchase, and the shop's answers to the scene handler's transitions.
#include "platform/core/Scene.h"

namespace scenes {

void BuildShopSceneForFlow(platform::Scene& scene);
void RegisterShopScene(platform::SceneManager& scenes);
// Tells the scene handler how the shop answers its transitions (the menu's marble stage too).
void InstallShopFace();

}  // namespace scenes
