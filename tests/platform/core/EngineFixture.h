#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/Engine.h"

// A fresh engine on the virtual clock for every test; `draw` adds the headless renderer.
class EngineTest : public ::testing::Test {
 protected:
  void MakeEngine(bool draw) {
    platform::EngineConfig cfg;
    cfg.headless = true;
    cfg.virtualTime = true;
    cfg.render = draw;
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
  std::unique_ptr<platform::Engine> engine;
};
