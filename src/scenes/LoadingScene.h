#pragma once
// The loading scene: the introduction of both players in front of the loading match scene.
#include "platform/core/Scene.h"

namespace scenes {

void BuildLoadingScene(platform::Scene& scene);

}  // namespace scenes
