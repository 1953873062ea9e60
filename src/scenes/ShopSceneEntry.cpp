/*
 * Ties the shop to the scene flow in both directions: the shop gets callbacks for leaving and for
 * purchases, and the scene handler gets functions that forward to the shop. The lambdas look up
 * their target at each call, so they hold no pointer to a closed scene.
 */
#include "scenes/ShopSceneEntry.h"

#include "lobby/AnalyticsManager.h"
#include "lobby/SceneHandler.h"
#include "progression/BallSelector.h"
#include "progression/ShopController.h"
#include "progression/ShopScene.h"

namespace scenes {

void BuildShopSceneForFlow(platform::Scene& scene) {
  lobby::SceneHandler* flow = lobby::SceneHandler::instance;
  progression::ShopSceneCallbacks cb;
  cb.loadStart = [] {
    if (lobby::SceneHandler::instance) lobby::SceneHandler::instance->UnloadShopNormalLoadStartAdditive();
  };
  cb.onBought = [](int id) {
    if (lobby::AnalyticsManager::instance) lobby::AnalyticsManager::instance->SendUnlockedAvatarEvent(id);
  };
  cb.fadeTime = flow ? flow->sceneFadeTime : 0.3f;
  // With no scene handler there is nobody to fade the shop in, so it shows itself.
  cb.showAtOnce = !flow;
  progression::BuildShopScene(scene, cb);
  InstallShopFace();
}

void RegisterShopScene(platform::SceneManager& scenes) {
  scenes.Register(lobby::SceneHandler::_Shop, BuildShopSceneForFlow);
}

// Calling this again just replaces the same functions; without a scene handler it does nothing.
void InstallShopFace() {
  if (lobby::SceneHandler* flow = lobby::SceneHandler::instance) {
    // Answers false while no shop controller exists.
    flow->shop.isInitialized = [] {
      return progression::ShopController::instance && progression::ShopController::instance->isInitialized;
    };
    flow->shop.showContent = [] {
      if (progression::ShopScene::instance) progression::ShopScene::instance->ShowContent();
    };
    flow->shop.hideContent = [] {
      if (progression::ShopScene::instance) progression::ShopScene::instance->HideContent();
    };
    flow->shop.hideSelector = [] {
      if (progression::BallSelector::instance) progression::BallSelector::instance->PlayHideAnimations();
    };
  }
}

}  // namespace scenes
