/*
 * Runs the scene changes between background, main menu and shop as routines spread over several
 * frames. Each one blocks input, hides or shows content through callbacks, waits for the fade and
 * the loads, then unblocks and counts the change as done. The callbacks are optional. The
 * background scene stays loaded while menu and shop swap, and it is told to speed up during the
 * swap and slow down after it.
 */
#include "lobby/SceneHandler.h"

#include "backend/BackendLog.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "shell/BlockCanvas.h"
#include "shell/SoundManager.h"

namespace lobby {

using namespace platform;

SceneHandler::MenuFace SceneHandler::menu;
SceneHandler::BackgroundFace SceneHandler::background;

// Claimed here as well as in Awake, so the handler can be found before Awake has run.
SceneHandler::SceneHandler() { ClaimInstance(); }
SceneHandler::~SceneHandler() {
  // Only the current instance removes the state entry, so a replaced handler leaves its
  // successor's in place.
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("sceneHandler");
  }
}

void SceneHandler::Awake() {
  ClaimInstance();
  StateRegistry::Get().Register("sceneHandler", [] {
    nlohmann::json j = nlohmann::json::object();
    if (auto* s = SceneHandler::instance) j = {{"isTransitioning", s->isTransitioning}, {"transitionsDone", s->transitionsDone}};
    return j;
  });
}

namespace {
void Block() {
  if (shell::BlockCanvas::instance) shell::BlockCanvas::instance->Block();
}
void Unblock() {
  if (shell::BlockCanvas::instance) shell::BlockCanvas::instance->Unblock();
}
void Call(const std::function<void()>& fn) {
  if (fn) fn();
}
}  // namespace

void SceneHandler::LoadBackgroundNormalLoadStartAdditive() { StartRoutine(BackgroundAndStartRoutine()); }

void SceneHandler::UnloadStartNormalLoadShopAdditive() {
  // Checked before the routine starts, because the routine unloads the menu before it loads the
  // shop; a refusal here leaves the menu as it was.
  if (!Engine::Get().scenes().IsRegistered(_Shop)) {
    backend::LogError("the shop cannot open: this build has no ShopScene");
    return;
  }
  StartRoutine(StartToShopRoutine());
}

void SceneHandler::UnloadShopNormalLoadStartAdditive() { StartRoutine(ShopToStartRoutine()); }

Routine SceneHandler::BackgroundAndStartRoutine() {
  isTransitioning = true;
  Block();
  if (shell::SoundManager::instance) shell::SoundManager::instance->PlayMainMusic();
  SceneManager& sm = Engine::Get().scenes();
  // The background is loaded as the single scene first and the menu is then added to it. Only the
  // menu's load is waited for.
  sm.LoadSceneAsync(_Background, LoadSceneMode::Single);
  AsyncOperationPtr start = sm.LoadSceneAsync(_Start, LoadSceneMode::Additive);
  co_await Until(start);
  Call(menu.showContent);
  co_await WaitForSeconds(sceneFadeTime);
  Unblock();
  isTransitioning = false;
  ++transitionsDone;
}

Routine SceneHandler::StartToShopRoutine() {
  isTransitioning = true;
  Block();
  if (shop.hideSelector) shop.hideSelector();
  Call(menu.hideContent);
  // The menu is unloaded only after the fade time, so its content is still there while it hides.
  co_await WaitForSeconds(sceneFadeTime);
  Call(background.increaseSpeed);
  SceneManager& sm = Engine::Get().scenes();
  sm.UnloadSceneAsync(_Start);
  AsyncOperationPtr shopScene = sm.LoadSceneAsync(_Shop, LoadSceneMode::Additive);
  co_await Until(shopScene);
  // The shop says when it is ready (and what it does when it cannot be, it decides itself).
  co_await WaitUntil([this] { return !shop.isInitialized || shop.isInitialized(); });
  Call(background.decreaseSpeed);
  if (shop.showContent) shop.showContent();
  co_await WaitForSeconds(sceneFadeTime);
  Unblock();
  isTransitioning = false;
  ++transitionsDone;
}

// The way back has no readiness check: the menu is shown as soon as its scene has loaded.
Routine SceneHandler::ShopToStartRoutine() {
  isTransitioning = true;
  Block();
  if (shop.hideContent) shop.hideContent();
  co_await WaitForSeconds(sceneFadeTime);
  Call(background.increaseSpeed);
  SceneManager& sm = Engine::Get().scenes();
  sm.UnloadSceneAsync(_Shop);
  AsyncOperationPtr start = sm.LoadSceneAsync(_Start, LoadSceneMode::Additive);
  co_await Until(start);
  Call(background.decreaseSpeed);
  Call(menu.showContent);
  // Input stays blocked until the fade-in time has passed as well, not just until the scene is
  // loaded.
  co_await WaitForSeconds(sceneFadeTime);
  Unblock();
  isTransitioning = false;
  ++transitionsDone;
}

}  // namespace lobby
