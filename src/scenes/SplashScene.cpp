/*
 * Sets up what the run needs before the menu: the managers, the input blocker, a splash picture
 * and the scene registrations. RegisterStartupScenes gives the scene manager a builder for each
 * startup scene, and BuildSplashScene is the one for the first. The managers and the blocker sit
 * on objects of their own marked to outlive the scene, while the splash canvas is not. Control
 * passes on when UserManager calls openMenu, which asks the scene handler for the background and
 * the menu.
 */
#include "scenes/SplashScene.h"

#include "backend/DataManager.h"
#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "economy/CurrencyManager.h"
#include "economy/DailyRewardManager.h"
#include "lobby/CityManager.h"
#include "lobby/SceneHandler.h"
#include "platform/app/BuildSettings.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/ui/Build.h"
#include "scenes/BackgroundScene.h"
#include "scenes/ShopSceneEntry.h"
#include "scenes/StartScene.h"
#include "lobby/AnalyticsManager.h"
#include "lobby/FriendsManager.h"
#include "lobby/online/BotData.h"
#include "lobby/online/MatchEvents.h"
#include "backend/rooms/RoomConnection.h"
#include "shell/LanguageManagerComponent.h"
#include "shell/SoundManager.h"

namespace scenes {

using namespace platform;

void BuildSplashScene(Scene& scene) {
  // The run-long managers, on one object that survives every scene change.
  GameObject* managers = scene.CreateObject("Managers");
  // The mark covers the whole object, so a manager that must last for the run belongs on this
  // object and not on the splash canvas.
  managers->AddComponent<DontDestroyThis>();
  managers->AddComponent<backend::InternetServices>();
  managers->AddComponent<economy::AvatarManager>();
  managers->AddComponent<economy::CurrencyManager>();
  managers->AddComponent<economy::DailyRewardManager>();
  auto* user = managers->AddComponent<backend::UserManager>();
  // Once the player is loaded, the menu opens through the scene flow.
  user->openMenu = [] {
    // The handler is looked up when the menu opens, because its component is added only further
    // down.
    if (lobby::SceneHandler::instance) lobby::SceneHandler::instance->LoadBackgroundNormalLoadStartAdditive();
  };
  managers->AddComponent<backend::DataManager>();
  managers->AddComponent<lobby::SceneHandler>();
  managers->AddComponent<lobby::CityManager>();
  managers->AddComponent<shell::SoundManager>();
  managers->AddComponent<shell::LanguageManager>();
  managers->AddComponent<lobby::AnalyticsManager>();
  managers->AddComponent<lobby::FriendsManager>();
  managers->AddComponent<BotPropertySetter::BotData>();
  managers->AddComponent<backend::rooms::RoomConnection>();
  managers->AddComponent<lobby::MatchEvents>();

  // The input blocker sits above every other canvas for the whole run.
  GameObject* blockRoot = ui::Canvas(scene, "BlockCanvas", 10000);
  // The blocker has its own root, so it needs its own mark to survive the scene change.
  blockRoot->AddComponent<DontDestroyThis>();
  auto* block = blockRoot->AddComponent<BlockCanvas>();
  GameObject* blocker = ui::Fill(blockRoot, "Blocker");
  // Alpha 0 keeps the image unseen, yet as a raycast target it catches taps whenever its object is
  // active. It starts inactive, so input is free until something switches it on.
  ui::AddImage(blocker, Color(0, 0, 0, 0))->raycastTarget = true;
  blocker->SetActive(false);
  block->blocker = blocker;

  GameObject* splash = ui::Canvas(scene, "SplashCanvas");
  splash->AddComponent<SplashScene>();
  ui::AddImage(splash, Color(0.07f, 0.09f, 0.14f))->raycastTarget = false;
  GameObject* logo = ui::Node(splash, "Logo", {0.5f, 0.45f}, {0, 0}, {480, 200});
  Image* logoImg = ui::AddImage(logo, Color::White());
  logoImg->raycastTarget = false;
  logoImg->preserveAspect = true;
  // If the logo picture can't be set, its object is hidden and a text title takes the same place,
  // so the splash is not left blank.
  if (!logoImg->SetSprite(BuildSettings::Current().language == "fa" ? "Logo/logo_fa" : "Logo/logo_en")) {
    logo->SetActive(false);
    ui::Label(splash, "Title", "Korvish", {0.5f, 0.45f}, {0, 0}, {480, 90}, 64)->bold = true;
  }

  // The state is read afresh at each query, and the field is left out when there is no blocker.
  StateRegistry::Get().Register("blockCanvas", [] {
    nlohmann::json j = nlohmann::json::object();
    if (BlockCanvas::instance) j["isInputBlocked"] = BlockCanvas::instance->isBlocking();
    return j;
  });
}

void RegisterStartupScenes(SceneManager& scenes) {
  // These callbacks are static members, so they can be set before a scene handler exists. Each
  // checks for its scene's instance when called and does nothing while that scene is closed.
  lobby::SceneHandler::menu = {
      .showContent = [] { if (StartScene::instance) StartScene::instance->ShowContent(); },
      .hideContent = [] { if (StartScene::instance) StartScene::instance->HideContent(); }};
  lobby::SceneHandler::background = {
      .increaseSpeed = [] { if (BackgroundCanvas::instance) BackgroundCanvas::instance->IncreaseSpeed(); },
      .decreaseSpeed = [] { if (BackgroundCanvas::instance) BackgroundCanvas::instance->DecreaseSpeed(); }};
  scenes.Register(lobby::SceneHandler::_Splash, BuildSplashScene);
  scenes.Register(lobby::SceneHandler::_Background, BuildBackgroundScene);
  scenes.Register(lobby::SceneHandler::_Start, BuildStartScene);
  // The shop registers itself through its own entry, which wraps the builder with the callbacks it
  // needs.
  RegisterShopScene(scenes);
}

}  // namespace scenes
