/*
 * Each test gets its own engine and temporary folder from SetUp, then usually calls StartMatch,
 * which loads the match scene and returns the controller the test reads and drives. Lay, PlayTurn
 * and VisiblePanels act on that running match through its singletons and the engine's input, so
 * the scene must be loaded first. The manager pointers belong to objects in the engine, so tests
 * may change player and city state through them until TearDown resets it.
 */
#pragma once
// A headless engine on the virtual clock with the run-long managers a match reads, the match
// scenes registered, and helpers that touch the screen as a player would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "lobby/CityManager.h"
#include "lobby/SceneHandler.h"
#include "match/GameController.h"
#include "match/GameScene.h"
#include "platform/core/Engine.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/StoredSettings.h"
#include "platform/ui/Input.h"
#include "scenes/GameScene.h"
#include "scenes/SplashScene.h"
#include "shell/SoundManager.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TempDir.h"

struct MatchFixture : korvish::test::EngineFixture {
  // Declared before folder, whose initializer reads its path.
  korvish::test::TempDir dir{"korvish-match"};
  std::filesystem::path folder = dir.path();
  backend::UserManager* user = nullptr;
  lobby::CityManager* cities = nullptr;
  shell::SoundManager* sound = nullptr;

  void SetUp() override {
    platform::DataFolder::Set(folder.string());
    platform::StoredSettings::Reset();
    platform::EngineConfig cfg;
    cfg.headless = true;
    cfg.virtualTime = true;
    cfg.render = false;
    cfg.resourceDir = std::string(KORVISH_BIN_DIR) + "/res";
    MakeEngine(cfg);
    // The persistent scene outlives the Single load in StartMatch, so one test can start several
    // matches with the same managers.
    platform::GameObject* managers = engine->scenes().persistentScene().CreateObject("Managers");
    managers->AddComponent<economy::AvatarManager>();
    user = managers->AddComponent<backend::UserManager>();
    cities = managers->AddComponent<lobby::CityManager>();
    sound = managers->AddComponent<shell::SoundManager>();
    managers->AddComponent<lobby::SceneHandler>();
    scenes::RegisterStartupScenes(engine->scenes());
    scenes::RegisterMatchScenes(engine->scenes());
    user->alias = "Sara";
    user->avatarID = 7;
    user->thisTurnColor = backend::White;
    user->otherPlayerAvatarID = 12;
    user->otherPlayerNickname = "Guest";
    user->otherPlayerLoadedGame = user->otherPlayerLoadedLoading = true;
  }
  void TearDown() override {
    // The engine goes first, so that anything it stores while shutting down is cleared by the
    // reset after it.
    engine.reset();
    platform::StoredSettings::Reset();
  }

  // The match scene alone, started as the loading screen starts it.
  match::GameController* StartMatch(backend::GameMode mode, int difficulty = 1, std::string city = "1") {
    // Set before the load, because the match takes its setup when its scene is built; later
    // changes would not reach it.
    user->currentMode = mode;
    cities->currentDifficulty = difficulty;
    cities->currentMap = city;
    // The load advances only as frames run, so the loop has to drive them itself.
    auto op = engine->scenes().LoadSceneAsync("GameScene", platform::LoadSceneMode::Single);
    while (!op->isDone) engine->Frame();
    auto* gc = match::GameController::instance;
    if (!gc) return nullptr;
    gc->SetPlayersSprites();
    gc->StartGame();
    engine->Frame();
    return gc;
  }

  platform::GameObject* Find(const std::string& name) { return engine->scenes().FindByPath(name); }
  double Now() { return platform::MicrosToSeconds(engine->clock().gameTime()); }

  // A touch released on the element's centre, then one frame.
  bool Touch(const std::string& name) {
    // False means only that no such object was found; a touch the game ignores, such as one on a
    // filled hole, still returns true.
    platform::GameObject* o = Find(name);
    if (!o) return false;
    platform::Vec2 p = o->ScreenCenter();
    engine->input().PointerDown(p);
    engine->input().PointerUp(p);
    engine->Frame();
    return true;
  }
  void Advance(double seconds) { engine->Advance(seconds); }

  std::set<std::string> VisiblePanels() {
    std::set<std::string> out;
    for (const char* n : {"RotatePanel", "UndoPlacementPanel", "UndoRotationPanel", "TurnDonePanel"}) {
      auto* gs = match::GameScene::instance;
      platform::GameObject* o = nullptr;
      if (std::string(n) == "RotatePanel") o = gs->rotatePanel;
      if (std::string(n) == "UndoPlacementPanel") o = gs->undoPlacementPanel;
      if (std::string(n) == "UndoRotationPanel") o = gs->undoRotationPanel;
      if (std::string(n) == "TurnDonePanel") o = gs->turnDonePanel;
      // Reads the panel's own active flag; a missing panel counts as hidden.
      if (o && o->activeSelf()) out.insert(n);
    }
    return out;
  }

  // Lays marbles straight onto the board by their places: '.' empty, 'W', 'B'.
  void Lay(const std::string& rows) {
    AI_Korvish::BoardHelper::Grid g{};
    // Row by row from the top left, so index 10 is row 1, column 4. The string needs at least 36
    // characters.
    for (int i = 0; i < 36; ++i) {
      char ch = rows[size_t(i)];
      g[size_t(i / 6)][size_t(i % 6)] = ch == 'W' ? 1 : ch == 'B' ? 2 : 0;
    }
    match::GameController::instance->LayPosition(AI_Korvish::BoardHelper::oldBoardToBitBoards(g, AI_Korvish::White));
  }

  // One whole turn for the side to move: place, turn, wait for the turn, confirm.
  void PlayTurn(const std::string& hole, const std::string& rotate) {
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_TRUE(Touch(hole)) << hole;
    engine->Frame();
    ASSERT_TRUE(Touch(rotate)) << rotate;
    // Outlasts the half-second turning animation, after which the confirm button's panel is shown.
    Advance(0.6);
    ASSERT_TRUE(Touch("TurnDoneButton"));
  }
};
