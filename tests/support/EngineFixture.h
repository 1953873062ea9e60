#pragma once
// A fresh headless engine on the virtual clock for every test. Fixtures that need more (the
// game's managers, a scene) build on this one.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/core/Engine.h"

namespace korvish::test {

class EngineFixture : public ::testing::Test {
 protected:
  // `draw` adds the headless renderer.
  void MakeEngine(bool draw) {
    platform::EngineConfig cfg;
    cfg.render = draw;
    MakeEngine(cfg);
  }
  void MakeEngine(const platform::EngineConfig& cfg) {
    engine.reset();  // one engine at a time: the old one goes before the new one is made
    engine = std::make_unique<platform::Engine>(cfg);
  }
  void SetUp() override { MakeEngine(false); }
  void TearDown() override { engine.reset(); }
  // A root in the persistent scene, so tests need no scene registration.
  platform::GameObject* Root(const char* name = "Root") {
    auto* o = engine->scenes().persistentScene().CreateObject(name);
    o->rect.Stretch();
    return o;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine->Frame();
  }
  // Frames of 1/60 s of virtual time until `done` holds; false after `maxFrames`. For what only
  // the engine's own clock decides.
  template <typename Pred>
  bool FramesUntil(Pred done, int maxFrames = 600) {
    for (int i = 0; i < maxFrames && !done(); ++i) engine->Frame();
    return done();
  }
  // Frames until `done` holds, for what waits on another thread or process (a loopback server's
  // answer): between frames the test yields a millisecond, and it gives up only after `seconds`
  // of real time, so a loaded machine makes it slower, never wrong.
  template <typename Pred>
  bool FramesUntilAnswered(Pred done, double seconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      engine->Frame();
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  std::unique_ptr<platform::Engine> engine;
};

}  // namespace korvish::test
