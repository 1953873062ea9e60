#pragma once
// Start-up of the korvish binary: command line, build settings, data folder, the engine, the
// automation channel and the first scene, then the frame loop until quit.
//
//   platform::Application app;
//   if (int rc = app.ParseCommandLine(argc, argv); rc >= 0) return rc;
//   RegisterMyScenes(app.scenes());
//   app.firstScene = "SplashScene";
//   return app.Run();
#include <functional>
#include <memory>
#include <string>

#include "platform/app/BuildSettings.h"

namespace platform {

class Engine;
class SceneManager;
class AutomationServer;

struct AppOptions {
  bool headless = false;
  bool virtualTime = false;
  std::string control;     // HOST:PORT of the automation channel
  std::string dataDir;
  std::string configFile;  // default: config/korvish.json beside the binary
  std::string server;      // back-end origin overriding every address
  std::string lang;        // en | fa, overrides the settings file
  std::string scene;       // first scene, overriding the program's choice
};

class Application {
 public:
  Application();
  ~Application();

  // Returns -1 to go on, or the exit code (help printed, bad option).
  int ParseCommandLine(int argc, char** argv);
  // Sets up settings, data folder and engine; false (with an error line) on failure.
  bool Init();
  // Init if needed, load the first scene and run until quit; the process exit code.
  int Run();

  AppOptions options;
  std::string firstScene = "DemoScene";
  // Called after the engine exists and before the first scene loads (registering scenes).
  std::function<void(Engine&)> onEngineReady;

  Engine& engine() { return *engine_; }
  SceneManager& scenes();
  AutomationServer* automation() { return automation_.get(); }

 private:
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<AutomationServer> automation_;
};

}  // namespace platform
