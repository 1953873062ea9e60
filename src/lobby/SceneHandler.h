#pragma once
// The scene changes around the main menu and the shop: which scenes open and close, the fades,
// and the input block that keeps the player out while a change runs.
#include <functional>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"

namespace lobby {

class SceneHandler : public platform::Component, public platform::Instance<SceneHandler> {
 public:

  static constexpr const char* _Splash = "SplashScene";
  static constexpr const char* _Background = "BackgroundScene";
  static constexpr const char* _Start = "StartScene";
  static constexpr const char* _Shop = "ShopScene";
  static constexpr const char* _Loading = "LoadingScene";
  static constexpr const char* _GameShiraz = "GameSceneShiraz";
  static constexpr const char* _GameHormoz = "GameSceneHormoz";
  static constexpr const char* _GameEsfehan = "GameSceneEsfehan";

  float sceneFadeTime = 0.3f;

  // What the shop scene answers to the shop transitions; the shop sets these when it is built.
  struct ShopFace {
    std::function<bool()> isInitialized;    // ShopController.isInitialized
    std::function<void()> showContent;      // ShopScene.ShowContent
    std::function<void()> hideContent;      // ShopScene.HideContent
    std::function<void()> hideSelector;     // BallSelector.PlayHideAnimations
  } shop;

  // What the main menu and the moving background answer to the scene changes. The scene
  // registry sets these when it registers those scenes; they act on whichever is open.
  struct MenuFace {
    std::function<void()> showContent;  // StartScene.ShowContent
    std::function<void()> hideContent;  // StartScene.HideContent
  };
  struct BackgroundFace {
    std::function<void()> increaseSpeed;  // BackgroundCanvas.IncreaseSpeed
    std::function<void()> decreaseSpeed;  // BackgroundCanvas.DecreaseSpeed
  };
  static MenuFace menu;
  static BackgroundFace background;

  SceneHandler();
  ~SceneHandler() override;
  void Awake() override;

  // From the first scene or a finished match to the main menu.
  void LoadBackgroundNormalLoadStartAdditive();
  // From the main menu to the shop, and back.
  void UnloadStartNormalLoadShopAdditive();
  void UnloadShopNormalLoadStartAdditive();

  // Transitions finished so far, and whether one runs now (for the automation state).
  int transitionsDone = 0;
  bool isTransitioning = false;

 private:
  platform::Routine BackgroundAndStartRoutine();
  platform::Routine StartToShopRoutine();
  platform::Routine ShopToStartRoutine();
};

}  // namespace lobby
