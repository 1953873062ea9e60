// Frame times of the match screen, drawn by the headless software renderer at 540x960:
// while quadrants turn, and while the computer at difficulty 4 thinks on its worker thread.
//
//   build/bin/match_bench_frames [turns] [nodraw|window]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "lobby/CityManager.h"
#include "lobby/SceneHandler.h"
#include "match/ComputerOpponent.h"
#include "match/GameController.h"
#include "platform/core/Engine.h"
#include "platform/storage/DataFolder.h"
#include "platform/ui/Input.h"
#include "scenes/GameScene.h"
#include "scenes/SplashScene.h"
#include "shell/SoundManager.h"

using namespace platform;
using Wall = std::chrono::steady_clock;

namespace {

double FrameMs(Engine& e) {
  auto t = Wall::now();
  e.Frame();
  return std::chrono::duration<double, std::milli>(Wall::now() - t).count();
}

void Report(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-28s no frames\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
  std::printf("%-28s frames %6zu  median %6.2f ms  p95 %6.2f ms  worst %6.2f ms\n", what, ms.size(), at(0.5), at(0.95),
              ms.back());
}

void Touch(Engine& e, const std::string& name) {
  GameObject* o = e.scenes().FindByPath(name);
  if (!o) {
    std::fprintf(stderr, "no %s\n", name.c_str());
    std::exit(1);
  }
  e.input().PointerDown(o->ScreenCenter());
  e.input().PointerUp(o->ScreenCenter());
}

}  // namespace

int main(int argc, char** argv) {
  int turns = argc > 1 ? std::atoi(argv[1]) : 20;
  // "nodraw" as the second argument leaves the drawing out, to tell the game's own work from it.
  // "window" draws into a real window (DISPLAY) instead of the off-screen surface.
  bool draw = !(argc > 2 && std::string(argv[2]) == "nodraw");
  bool window = argc > 2 && std::string(argv[2]) == "window";
  auto data = std::filesystem::temp_directory_path() / "korvish-match-bench";
  std::filesystem::create_directories(data);
  DataFolder::Set(data.string());
  EngineConfig cfg;
  cfg.headless = !window;
  cfg.virtualTime = true;
  cfg.render = draw;
  cfg.resourceDir = std::string(KORVISH_BIN_DIR) + "/res";
  Engine engine(cfg);
  GameObject* managers = engine.scenes().persistentScene().CreateObject("Managers");
  managers->AddComponent<economy::AvatarManager>();
  auto* user = managers->AddComponent<backend::UserManager>();
  auto* cities = managers->AddComponent<lobby::CityManager>();
  managers->AddComponent<shell::SoundManager>();
  managers->AddComponent<lobby::SceneHandler>();
  scenes::RegisterMatchScenes(engine.scenes());
  user->alias = "Bench";
  user->avatarID = 9;
  user->otherPlayerAvatarID = 53;
  user->otherPlayerNickname = "AI";
  user->thisTurnColor = backend::White;
  user->currentMode = backend::LocalAI;
  cities->currentDifficulty = 4;
  cities->currentMap = "2";
  auto op = engine.scenes().LoadSceneAsync("GameScene", LoadSceneMode::Single);
  while (!op->isDone) engine.Frame();
  auto* gc = match::GameController::instance;
  gc->SetPlayersSprites();
  gc->StartGame();
  // The benchmark paces the virtual frames in real time and measures them while the search runs
  // on its worker, as it does in a real match; lockstep would put the search into the frames.
  if (auto* computer = dynamic_cast<match::ComputerOpponent*>(gc->opponent())) computer->searchInLockstep = false;
  for (int i = 0; i < 10; ++i) engine.Frame();

  // Turning: one placement, then the same quadrant turned and turned back, each 0.5 s.
  Touch(engine, "Hole_00");
  engine.Frame();
  engine.Frame();
  std::vector<double> turning;
  for (int t = 0; t < turns; ++t) {
    Touch(engine, t % 2 == 0 ? "RotateCW_00" : "RotateACW_01");
    for (int f = 0; f < 32; ++f) turning.push_back(FrameMs(engine));
    Touch(engine, "UndoRotationButton");
    for (int f = 0; f < 32; ++f) turning.push_back(FrameMs(engine));
  }
  Report("quadrant turning", turning);

  // The computer's turn at difficulty 4: 3 s of waiting, then 7-20 s of search.
  Touch(engine, "RotateCW_11");
  for (int f = 0; f < 40; ++f) engine.Frame();
  Touch(engine, "TurnDoneButton");
  std::vector<double> waiting, thinking;
  auto begun = Wall::now();
  double confirmedAt = MicrosToSeconds(engine.clock().gameTime());
  while (gc->playerTurn == backend::Black && gc->turnState == match::Placing && gc->isTouchAllowed) {
    // The first three seconds the computer only waits; after them it searches until it places.
    bool searching = MicrosToSeconds(engine.clock().gameTime()) - confirmedAt > 3.05;
    double ms = FrameMs(engine);
    (searching ? thinking : waiting).push_back(ms);
    // Keep the virtual frames in step with real time, as a 60 fps display would.
    auto next = begun + std::chrono::microseconds(int64_t(16667) * int64_t(waiting.size() + thinking.size()));
    std::this_thread::sleep_until(next);
  }
  Report("computer waiting (3 s)", waiting);
  Report("difficulty 4 thinking", thinking);
  std::printf("computer placed after %.1f s of thinking; board %s\n", double(thinking.size()) / 60.0,
              gc->BoardDigits().c_str());
  std::filesystem::remove_all(data);
  return 0;
}
