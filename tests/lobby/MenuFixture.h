#pragma once
// The main menu on a headless engine on the virtual clock: a temporary data folder (stored
// settings, analytics queue), the player state as a persistent manager, and a loading scene that
// records what the match would start with.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/InternetServices.h"
#include "backend/rooms/RoomConnection.h"
#include "backend/UserManager.h"
#include "lobby/AnalyticsManager.h"
#include "lobby/CityManager.h"
#include "lobby/FriendsManager.h"
#include "lobby/online/BotData.h"
#include "lobby/online/MatchEvents.h"
#include "lobby/StartLobbyController.h"
#include "platform/anim/Animator.h"
#include "platform/app/BuildSettings.h"
#include "platform/core/Engine.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/DeviceId.h"
#include "platform/storage/StoredSettings.h"
#include "platform/system/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Input.h"
#include "scenes/StartScene.h"
#include "shell/LanguageManagerComponent.h"
#include "shell/SoundManager.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TempDir.h"

namespace menu_test {

// What the loading scene saw when it was built.
struct MatchStart {
  // Goes up by one per build of the loading scene, which lets a test tell a new match start from
  // values left by an earlier one.
  int count = 0;
  backend::GameMode mode = backend::LocalPVP;
  std::string map;
  int difficulty = 0;
  std::string opponent;
  int opponentAvatar = 0;
  backend::PlayerColor color = backend::NotSet;
};

inline MatchStart& LastMatch() {
  // A static local of an inline function is one object for the whole program, so the scene builder
  // here and the tests in other source files share the same record.
  static MatchStart m;
  return m;
}

struct MenuFixture : korvish::test::EngineFixture {
  korvish::test::TempDir dir{"korvish-menu"};
  std::filesystem::path folder = dir.path();
  platform::GameObject* managers = nullptr;
  backend::UserManager* user = nullptr;
  std::vector<std::string> logLines;
  std::string language = "en";

  // No engine before StartEngine.
  void SetUp() override {
    platform::DataFolder::Set(folder.string());
    platform::StoredSettings::Reset();
    platform::DeviceId::Reset();
    LastMatch() = {};
    platform::Log::SetStderrEnabled(false);
    platform::Log::SetObserver([this](bool, std::string_view m) { logLines.emplace_back(m); });
  }

  void TearDown() override {
    engine.reset();
    platform::Log::SetObserver(nullptr);
    platform::Log::SetStderrEnabled(true);
    platform::StoredSettings::Reset();
    platform::DataFolder::Set("");
  }

  // Another device: its own data folder (stored settings, device identifier, queue).
  void UseDevice(const std::string& name) {
    // Destroys the managers while the old folder is still current. The managers and user pointers
    // are not cleared, so StartEngine must run again before either is used.
    engine.reset();
    std::filesystem::create_directories(folder / name);
    platform::DataFolder::Set((folder / name).string());
    platform::StoredSettings::Reset();
    platform::DeviceId::Reset();
  }

  void SetStored(const std::string& key, int value) { platform::StoredSettings::Get().SetInt(key, value); }
  int Stored(const std::string& key, int def = 0) { return platform::StoredSettings::Get().GetInt(key, def); }

  // The engine and the run-long managers, with the player as given; nothing is opened yet.
  void StartEngine(int userID = 12, std::string alias = "Mina", int matchCount = 0, std::string base = {}) {
    auto& settings = platform::BuildSettings::Current();
    settings = platform::BuildSettings{};
    settings.language = language;
    // A loopback port where nothing listens: requests fail at once, nothing leaves the machine.
    settings.baseAddressEn = settings.baseAddressFa = base.empty() ? "http://127.0.0.1:9/korvish/web/api/" : base;
    platform::EngineConfig cfg;
    cfg.render = false;
    cfg.resourceDir = std::string(KORVISH_BIN_DIR) + "/res";
    MakeEngine(cfg);
    managers = engine->scenes().persistentScene().CreateObject("Managers");
    managers->AddComponent<backend::InternetServices>();
    user = managers->AddComponent<backend::UserManager>();
    managers->AddComponent<shell::LanguageManager>();
    managers->AddComponent<shell::SoundManager>();
    managers->AddComponent<lobby::AnalyticsManager>();
    managers->AddComponent<lobby::CityManager>();
    user->userID = userID;
    user->alias = alias;
    user->matchCount = matchCount;
    user->currencyCount = 340;
    user->avatarID = 7;
    engine->scenes().Register("StartScene", scenes::BuildStartScene);
    engine->scenes().Register("LoadingScene", [](platform::Scene& s) {
      s.CreateObject("LoadingCanvas");
      MatchStart& m = LastMatch();
      ++m.count;
      if (auto* u = backend::UserManager::instance) {
        m.mode = u->currentMode;
        m.opponent = u->otherPlayerNickname;
        m.opponentAvatar = u->otherPlayerAvatarID;
        m.color = u->thisTurnColor;
      }
      if (auto* c = lobby::CityManager::instance) {
        m.map = c->currentMap;
        m.difficulty = c->currentDifficulty;
      }
    });
  }

  // The menu of a returning player (past the tutorial and the alias prompt) with the online
  // managers: the friends manager with its push channel, the room service's client and the
  // in-match messages, against the web API at `base`.
  // The transports the online managers are built with (empty: a WebSocket each).
  backend::rooms::RoomConnection::TransportSource roomTransports;
  lobby::FriendsManager::TransportSource pushTransports;

  void StartOnlineMenu(const std::string& base, int coins = 340) {
    StartEngine(12, "Mina", 0, base);
    user->currencyCount = coins;
    managers->AddComponent<lobby::FriendsManager>(pushTransports);
    managers->AddComponent<BotPropertySetter::BotData>();
    managers->AddComponent<backend::rooms::RoomConnection>(roomTransports);
    managers->AddComponent<lobby::MatchEvents>();
    SetStored("_TUTORIAL", 1);
    SetStored("_ALIAS", 1);
    OpenMenu();
  }

  void OpenMenu() {
    engine->scenes().LoadSceneAsync("StartScene");
    Frames(4);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(scenes::StartScene::instance);
    ASSERT_TRUE(lobby::StartLobbyController::instance);
  }

  // Frames until `done`, for what the loopback web server or a scripted channel answers on its
  // own thread: bounded in real time, so a loaded machine makes it slower, never wrong.
  bool Until(const std::function<bool()>& done) { return FramesUntilAnswered(done); }
  void Seconds(double s) { engine->Advance(s); }

  platform::GameObject* Find(const std::string& name) {
    // Returns the first match among the open scenes' canvases, hidden objects included. Where two
    // windows use the same button name, search from the window object instead.
    for (const std::string& scene : engine->scenes().OpenSceneNames())
      if (platform::GameObject* o = engine->scenes().FindByPath(scene + "/Canvas")) {
        if (platform::GameObject* f = o->FindDeep(name)) return f;
      }
    return nullptr;
  }
  // The panel of a window (active while the window is up or animating).
  bool WindowUp(const std::string& window) {
    platform::GameObject* w = Find(window);
    if (!w) return false;
    platform::GameObject* p = w->Find("Panel");
    if (!p || !p->activeSelf()) return false;
    auto* a = p->GetComponent<platform::Animator>();
    // A panel still playing its hide clip counts as down although it is active; one playing
    // another clip, or without an animator, counts as up.
    return !(a && a->isPlaying() && a->currentClip() == "hide");
  }
  bool Dimmed() {
    platform::GameObject* d = Find("TransparentCanvas");
    if (!d || !d->activeSelf()) return false;
    auto* a = d->GetComponent<platform::Animator>();
    return !(a && a->isPlaying() && a->currentClip() == "hide");
  }
  // Presses a button as a tap would; false when it is missing, hidden or not pressable.
  bool Press(const std::string& name) {
    platform::GameObject* o = Find(name);
    // The whole parent chain has to be active: a button inside a closed panel can be active itself
    // and still be out of reach of a tap.
    if (!o || !o->activeInHierarchy()) return false;
    auto* b = o->GetComponent<platform::Button>();
    return b && b->Click();
  }
  void Back() {
    engine->input().PressBack();
    Frames(1);
  }
  lobby::StartWindowType Window() { return scenes::StartScene::instance->currentStartWindow; }
  // Compares whole lines. Where only the beginning of a message is known, tests search logLines
  // themselves.
  bool Logged(const std::string& line) const {
    return std::find(logLines.begin(), logLines.end(), line) != logLines.end();
  }
  std::vector<std::string> QueuedEvents() {
    std::vector<std::string> names;
    for (const auto& e : lobby::AnalyticsManager::instance->queue()->Pending()) names.push_back(e.name);
    return names;
  }
};

}  // namespace menu_test
