// The engine layer in the browser: the frame loop driven by the page, text shaping in both
// directions, pictures, taps and clicks, on the canvas of index.html. It opens one check scene,
// which shows on the page that the layer the game is built on works there.
#include <string>

#include "platform/app/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/ui/Build.h"

namespace {

using namespace platform;

constexpr const char* kSceneName = "EngineCheckScene";

void BuildEngineCheck(Scene& scene) {
  GameObject* root = ui::Canvas(scene, "Canvas");
  ui::AddImage(root, Color(0.09f, 0.11f, 0.16f))->raycastTarget = false;
  ui::Label(root, "Title", "Korvish in the browser", {0.5f, 0}, {0, 60}, {500, 50}, 36);
  ui::Label(root, "Persian", "سلام! من Korvish بازی میکنم", {0.5f, 0}, {0, 130}, {500, 50}, 32);
  Text* taps = ui::Label(root, "Taps", "Taps: 0", {0.5f, 0.5f}, {0, 140}, {400, 50}, 30, Color(1, 0.85f, 0.4f));
  auto count = std::make_shared<int>(0);
  ui::MakeButton(root, "TapButton", "Tap", {0.5f, 0.5f}, {0, 0}, {260, 80}, Color(0.2f, 0.55f, 0.35f),
                 [taps, count] { taps->text = "Taps: " + std::to_string(++*count); });
}

}  // namespace

int main(int argc, char** argv) {
  platform::Application app;
  if (int rc = app.ParseCommandLine(argc, argv); rc >= 0) return rc;
  app.onEngineReady = [](platform::Engine& engine) { engine.scenes().Register(kSceneName, BuildEngineCheck); };
  app.firstScene = kSceneName;
  return app.Run();
}
