// korvish: the game client.
#include "platform/app/Application.h"
#include "platform/core/Engine.h"
#include "scenes/DemoScene.h"
#include "scenes/SplashScene.h"

int main(int argc, char** argv) {
  platform::Application app;
  if (int rc = app.ParseCommandLine(argc, argv); rc >= 0) return rc;
  app.onEngineReady = [](platform::Engine& engine) {
    scenes::RegisterStartupScenes(engine.scenes());
    scenes::RegisterDemoScene(engine.scenes());
  };
  // The game opens on its first scene; --scene DemoScene opens the engine demo instead.
  app.firstScene = scenes::SplashScene::kName;
  return app.Run();
}
