#include "platform/app/Application.h"

#include <SDL.h>

#include <CLI/CLI.hpp>
#include <thread>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "platform/app/AutomationServer.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/render/Pictures.h"
#include "platform/render/Renderer.h"
#include "platform/storage/DataFolder.h"
#include "platform/system/Log.h"

namespace platform {

namespace {
#ifdef __EMSCRIPTEN__
// In the browser the automation channel is the page's own: `--control page` lets the page's
// scripts (a test driving headless Chromium) call korvish_automation with one request and read
// its reply. A page's scripts can already do whatever a player can, so this opens nothing new.
AutomationServer* pageAutomation = nullptr;
#endif

// SDL's base path already ends in a separator, so the name is simply appended. Without a base path
// the name stays relative to the working directory.
std::string BesideBinary(const std::string& rel) {
  if (char* base = SDL_GetBasePath()) {
    std::string p = std::string(base) + rel;
    SDL_free(base);
    return p;
  }
  return rel;
}
}  // namespace

Application::Application() = default;
Application::~Application() {
  StateRegistry::Get().Unregister("renderer");
#ifdef __EMSCRIPTEN__
  pageAutomation = nullptr;
#endif
  automation_.reset();
  engine_.reset();
}

SceneManager& Application::scenes() { return engine_->scenes(); }

int Application::ParseCommandLine(int argc, char** argv) {
  CLI::App cli{"Korvish: place a marble, turn a quadrant, make five in a row."};
  cli.add_flag("--headless", options.headless, "Draw into an off-screen surface, no window");
  cli.add_flag("--virtual-time", options.virtualTime, "Time moves only by 1/60 s frames");
  cli.add_option("--control", options.control, "Automation channel on HOST:PORT (loopback only)");
  cli.add_option("--data-dir", options.dataDir, "Persistent data folder");
  cli.add_option("--config", options.configFile, "Build settings file (JSON)");
  cli.add_option("--server", options.server, "Back-end origin, e.g. http://127.0.0.1:8080");
  cli.add_option("--lang", options.lang, "Language: en or fa")->check(CLI::IsMember({"en", "fa"}));
  cli.add_option("--scene", options.scene, "First scene to open");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit prints the help or the error and gives the process code. For --help that is 0, so
    // callers must treat 0 as a stop too.
    return cli.exit(e);
  }
  return -1;
}

bool Application::Init() {
  if (engine_) return true;
  BuildSettings& settings = BuildSettings::Current();
  std::string error;
  std::string config = options.configFile.empty() ? BesideBinary("config/korvish.json") : options.configFile;
  if (!BuildSettings::LoadFile(config, settings, error)) {
    // A missing file beside the binary leaves the defaults; a file named on the command line
    // must be readable.
    if (!options.configFile.empty()) {
      Log::Error(error);
      return false;
    }
    Log::Line("build settings: " + error + "; using defaults");
  }
  if (!options.lang.empty() && !settings.SetLanguage(options.lang, error)) {
    Log::Error(error);
    return false;
  }
  if (!options.server.empty() && !settings.ApplyServer(options.server, error)) {
    Log::Error(error);
    return false;
  }
  if (!options.dataDir.empty()) DataFolder::Set(options.dataDir);

  EngineConfig cfg;
  cfg.headless = options.headless;
  cfg.virtualTime = options.virtualTime;
  try {
    engine_ = std::make_unique<Engine>(cfg);
  } catch (const std::exception& e) {
    Log::Error(e.what());
    return false;
  }
  if (auto* r = engine_->renderer()) {
    Log::Line("drawing with the " + r->name() + " renderer");
    StateRegistry::Get().Register("renderer", [r] {
      return nlohmann::json{{"presentedFrames", r->presentedFrames()}, {"unpresentedFrames", r->skippedFrames()}};
    });
  }
#ifdef __EMSCRIPTEN__
  if (options.control == "page") {
    automation_ = std::make_unique<AutomationServer>(*engine_);
    pageAutomation = automation_.get();
    Log::Line("automation channel on the page");
  } else
#endif
  if (!options.control.empty()) {
    automation_ = std::make_unique<AutomationServer>(*engine_);
    if (!automation_->Listen(options.control, error)) {
      Log::Error(error);
      return false;
    }
    Log::Line("automation channel on 127.0.0.1:" + std::to_string(automation_->port()));
  }
  if (onEngineReady) onEngineReady(*engine_);
  return true;
}

int Application::Run() {
  if (!Init()) return 1;
  std::string first = options.scene.empty() ? firstScene : options.scene;
  if (!engine_->scenes().IsRegistered(first)) {
    Log::Error("no scene named " + first);
    return 1;
  }
  engine_->scenes().LoadSceneAsync(first, LoadSceneMode::Single);
  Engine& e = *engine_;
  if (automation_ && e.clock().IsVirtual()) {
    // Driven from outside: frames run only when a request advances time. Two frames first, so
    // the first scene is open before the first request is answered.
    e.Frame();
    e.Frame();
    while (!e.quitRequested()) {
      automation_->Poll(5000);
      e.PumpEvents();
    }
  } else {
#ifdef __EMSCRIPTEN__
    // The browser calls the frames (one per display refresh) and this call never returns: the
    // page's own loop must stay free between frames, or nothing is drawn and no event arrives.
    emscripten_set_main_loop_arg([](void* engine) { static_cast<Engine*>(engine)->Frame(); }, &e, 0, 1);
#endif
    int fps = e.targetFrameRate > 0 ? e.targetFrameRate : 60;
    while (!e.quitRequested()) {
      Micros begin = MonotonicMicros();
      if (automation_) automation_->Poll(0);
      e.Frame();
      Micros spent = MonotonicMicros() - begin;
      Micros budget = kMicrosPerSecond / fps;
      if (spent < budget) std::this_thread::sleep_for(std::chrono::microseconds(budget - spent));
    }
  }
  // Last words to every component before the scenes close.
  e.ForEachInDrawOrder([](GameObject* o) {
    for (auto& c : o->components())
      if (c->isActiveAndEnabled()) c->OnApplicationQuit();
    return true;
  });
  return 0;
}

}  // namespace platform

#ifdef __EMSCRIPTEN__
// The page has written files it fetched after the start into the file system.
extern "C" EMSCRIPTEN_KEEPALIVE void korvish_files_arrived() {
  if (platform::Engine* e = platform::Engine::Current()) e->pictures().ForgetMissing();
}

// One automation request (a JSON line) from the page; the reply stays valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* korvish_automation(const char* line) {
  static std::string reply;
  if (!platform::pageAutomation) return "{\"ok\":false,\"error\":\"the page was opened without ?control=page\"}";
  reply = platform::pageAutomation->Handle(line ? line : "").dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return reply.c_str();
}
#endif
