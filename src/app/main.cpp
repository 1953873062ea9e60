// korvish: the game client.
#include <cstdio>

#include "lobby/LocalMatchStarter.h"
#include "platform/app/Application.h"
#include "platform/core/Engine.h"
#include "scenes/DemoScene.h"
#include "scenes/GameScene.h"
#include "scenes/SplashScene.h"

int main(int argc, char** argv) {
  // "--match pvp|ai [--difficulty N] [--city N]" opens a local match once the main menu is up.
  std::optional<lobby::LocalMatchRequest> match;
  std::string error;
  if (!lobby::TakeLocalMatchArguments(argc, argv, match, error)) {
    std::fprintf(stderr, "korvish: %s\n", error.c_str());
    return 2;
  }
  platform::Application app;
  if (int rc = app.ParseCommandLine(argc, argv); rc >= 0) return rc;
  app.onEngineReady = [match](platform::Engine& engine) {
    scenes::RegisterStartupScenes(engine.scenes());
    scenes::RegisterMatchScenes(engine.scenes());
    scenes::RegisterDemoScene(engine.scenes());
    if (match) {
      lobby::LocalMatchLauncher::pending = match;
      engine.scenes().persistentScene().CreateObject("LocalMatchLauncher")->AddComponent<lobby::LocalMatchLauncher>();
    }
  };
  // The game opens on its first scene; --scene DemoScene opens the engine demo instead.
  app.firstScene = scenes::SplashScene::kName;
  return app.Run();
}
