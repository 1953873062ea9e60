#pragma once
// Drives an InternetServices on a virtual wall clock against a loopback endpoint.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"

namespace testing_support {

struct ClientFixture : ::testing::Test {
  std::vector<std::pair<bool, std::string>> logs;
  backend::WallMicros now = 1'800'000'000'000'000;
  std::unique_ptr<backend::InternetServices> net;
  backend::InternetSettings settings;

  void SetUp() override {
    backend::SetLogSink([this](bool isError, const std::string& line) { logs.emplace_back(isError, line); });
  }
  void TearDown() override {
    if (HasFailure())
      for (const auto& l : logs) std::fprintf(stderr, "log%s: %s\n", l.first ? " error" : "", l.second.c_str());
    net.reset();
    backend::SetLogSink({});
  }

  void StartClient(const std::string& base, bool english = true) {
    net = std::make_unique<backend::InternetServices>();
    net->SetWallClock([this] { return now; });
    settings.isEnglish = english;
    settings.globalBaseAddress = base;
    settings.iranBaseAddress = base;
    if (settings.deviceId.empty()) settings.deviceId = "device-0123";
    net->Configure(settings);
  }

  // One frame of 1/60 s of virtual time; the I/O gets up to 1 ms of real time first.
  void Frame(backend::WallMicros advance = 16'667) {
    now += advance;
    net->WaitForIo(1);
    net->Tick();
  }

  // Frames without moving the clock until `done` holds, bounded in real time.
  template <typename Pred>
  bool FramesUntil(Pred done, double realSeconds = 30.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Frame(0);
    }
    return true;
  }

  bool Logged(const std::string& line) const {
    for (const auto& l : logs)
      if (l.second == line) return true;
    return false;
  }
};

}  // namespace testing_support
