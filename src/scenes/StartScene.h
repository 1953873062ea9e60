#pragma once
// The main menu scene: the menu itself, its windows, the dimming layer and the input blocker.
#include "platform/core/Scene.h"

namespace scenes {

inline constexpr const char* kStartSceneName = "StartScene";

void BuildStartScene(platform::Scene& scene);
void RegisterStartScene(platform::SceneManager& scenes);

// The run-long components of the presentation shell and the lobby (language, sound, analytics,
// cities) on one object that survives scene changes; adds only those that do not exist yet.
void EnsureShellManagers();

}  // namespace scenes
