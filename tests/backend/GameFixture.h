/*
 * Runs the game's managers inside a real engine without drawing, against a server address the test
 * chooses. StartGame ends the run before it, points the process-wide data folder and settings at
 * this test, makes the engine and then adds the managers to one object. The temporary folder
 * belongs to the fixture and not to a run, so a second StartGame in the same test finds the files
 * the first one left. WriteRecord and ReadRecord work on the save file directly and need no
 * engine.
 */
#pragma once
// The shared engine fixture with the game's run-long managers on one persistent object, a
// temporary data folder, and the client's log lines captured. The engine is made by StartGame.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backend/BackendLog.h"
#include "backend/DataManager.h"
#include "backend/InternetServices.h"
#include "backend/SaveFileCodec.h"
#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "economy/DailyRewardManager.h"
#include "platform/app/BuildSettings.h"
#include "platform/core/Engine.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/DeviceId.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TempDir.h"

namespace testing_support {

struct GameFixture : korvish::test::EngineFixture {
  std::vector<std::pair<bool, std::string>> logs;
  korvish::test::TempDir dir{"korvish-engine"};
  std::filesystem::path folder = dir.path();
  // This and the manager pointers below are borrowed from the engine and stay null until
  // StartGame.
  platform::GameObject* managers = nullptr;
  backend::InternetServices* net = nullptr;
  backend::UserManager* user = nullptr;
  // Stays null when StartGame is called with withStore false.
  backend::DataManager* store = nullptr;
  economy::AvatarManager* avatars = nullptr;
  economy::DailyRewardManager* daily = nullptr;

  // No engine before StartGame.
  void SetUp() override {
    backend::SetLogSink([this](bool isError, const std::string& line) { logs.emplace_back(isError, line); });
  }
  void TearDown() override {
    if (HasFailure())
      for (const auto& l : logs) std::fprintf(stderr, "log%s: %s\n", l.first ? " error" : "", l.second.c_str());
    // The engine goes while the sink is still set, because the sink refers to this fixture and the
    // managers may log as they are destroyed.
    StopGame();
    backend::SetLogSink({});
  }

  std::string ClientFolder() const { return (folder / "client").string(); }
  std::string SavePath() const { return ClientFolder() + "/stuff.vel"; }

  // One start of the game's managers against `baseAddress`, the way the first scene makes them.
  void StartGame(const std::string& baseAddress, bool withStore = true) {
    StopGame();
    std::filesystem::create_directories(ClientFolder());
    platform::DataFolder::Set(ClientFolder());
    platform::DeviceId::Reset();
    auto& settings = platform::BuildSettings::Current();
    // The settings object is shared by the whole process, so it is put back to defaults before
    // this test's address goes in. Both languages get that address, and the language then makes no
    // difference to which server is reached.
    settings = platform::BuildSettings{};
    settings.baseAddressEn = settings.baseAddressFa = baseAddress;
    platform::EngineConfig cfg;
    cfg.render = false;
    cfg.resourceDir = std::string(KORVISH_TEST_SOURCE_DIR) + "/assets";
    MakeEngine(cfg);
    managers = engine->scenes().persistentScene().CreateObject("Managers");
    net = managers->AddComponent<backend::InternetServices>();
    avatars = managers->AddComponent<economy::AvatarManager>();
    daily = managers->AddComponent<economy::DailyRewardManager>();
    user = managers->AddComponent<backend::UserManager>();
    if (withStore) store = managers->AddComponent<backend::DataManager>();
  }
  void StopGame() {
    engine.reset();
    managers = nullptr;
    net = nullptr;
    user = nullptr;
    store = nullptr;
  }
  std::string DeviceId() const { return platform::DeviceId::Get(); }

  bool Logged(const std::string& line) const {
    for (const auto& l : logs)
      if (l.second == line) return true;
    return false;
  }

  void WriteRecord(const backend::UserDataModel& m) {
    std::filesystem::create_directories(ClientFolder());
    std::string error;
    // A failed ASSERT leaves this helper only; the calling test runs on with the failure recorded.
    ASSERT_TRUE(backend::WriteFileAtomically(SavePath(), backend::EncodeUserDataModel(m), error)) << error;
  }
  backend::UserDataModel ReadRecord() {
    std::vector<uint8_t> bytes;
    std::string error;
    backend::UserDataModel m;
    // ASSERT needs a function returning void, so failures here are recorded with EXPECT and the
    // caller still receives a record, possibly a default one.
    EXPECT_TRUE(backend::ReadWholeFile(SavePath(), bytes, error)) << error;
    EXPECT_TRUE(backend::DecodeUserDataModel(bytes, m, error)) << error;
    return m;
  }
};

}  // namespace testing_support
