// korvish: the game client.
#include "platform/app/Application.h"
#include "platform/core/Engine.h"
#include "scenes/DemoScene.h"
#include "scenes/StartScene.h"

int main(int argc, char** argv) {
  platform::Application app;
  if (int rc = app.ParseCommandLine(argc, argv); rc >= 0) return rc;
  app.onEngineReady = [](platform::Engine& engine) {
    scenes::RegisterDemoScene(engine.scenes());
    scenes::RegisterStartScene(engine.scenes());
  };
  app.firstScene = scenes::DemoScene::kName;
  return app.Run();
}
