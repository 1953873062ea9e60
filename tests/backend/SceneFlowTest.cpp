// The scene flow on a headless engine: from the first scene to the main menu, to the shop and
// back, and back from a match.
#include "lobby/SceneHandler.h"
#include "platform/ui/Build.h"
#include "scenes/BackgroundScene.h"
#include "scenes/SplashScene.h"
#include "scenes/StartScene.h"
#include "shell/BlockCanvas.h"
#include "tests/backend/GameFixture.h"
#include "tests/backend/LoopbackHttp.h"

using namespace backend;
using lobby::SceneHandler;
using testing_support::CannedReply;
using testing_support::LoopbackHttp;
using testing_support::SeenRequest;

namespace {

// A stand-in shop that becomes ready a few frames after it opens, as a real one would once its
// designs are laid out.
struct FakeShop : platform::Component {
  // Update lowers this once a frame and lets it run below zero, so the readiness check is "<= 0".
  // With 10 to start, isInitialized turns true after the tenth update and stays true.
  int framesToReady = 10;
  bool shown = false;
  void Awake() override {
    // The hooks capture this component's pointer and must not outlive it, so OnDestroy replaces
    // the whole shop set with an empty one.
    SceneHandler::instance->shop.isInitialized = [this] { return framesToReady <= 0; };
    SceneHandler::instance->shop.showContent = [this] { shown = true; };
    SceneHandler::instance->shop.hideContent = [this] { shown = false; };
  }
  void Update() override { --framesToReady; }
  void OnDestroy() override { SceneHandler::instance->shop = {}; }
};

struct SceneFlow : testing_support::GameFixture {
  std::unique_ptr<LoopbackHttp> server;
  void SetUp() override {
    GameFixture::SetUp();
    // Both user answers carry number 8, and the profile adds the alias and the 340 coins that the
    // menu labels are compared with. Other paths get a bare success without data.
    server = std::make_unique<LoopbackHttp>([](const SeenRequest& r) {
      if (r.Path() == "init") return CannedReply{200, R"({"code":200,"data":{"UserInfo":{"UserId":8}}})"};
      if (r.Path() == "profile")
        return CannedReply{200, R"({"code":200,"data":{"UnlockedAvatars":[{"AvatarId":1}],"UserInfo":{"Alias":"Mina","Coins":340,"UserId":8}}})"};
      return CannedReply{200, R"({"code":200})"};
    });
    StartGame(server->BaseAddress(), false);
    // The managers come from the first scene itself, not from the fixture.
    platform::Destroy(managers);
    Frames(1);
    scenes::RegisterStartupScenes(engine->scenes());
    engine->scenes().Register("ShopScene", [](platform::Scene& s) {
      s.CreateObject("Shop")->AddComponent<FakeShop>();
    });
    // An empty canvas is enough, because the match test looks only at which scenes are open.
    engine->scenes().Register("GameScene", [](platform::Scene& s) { platform::ui::Canvas(s, "Board"); });
    engine->scenes().LoadSceneAsync("SplashScene");
  }
  void TearDown() override {
    // The game stops first, so that no client is still running when its server is destroyed.
    StopGame();
    server.reset();
    GameFixture::TearDown();
  }
  // The tests compare the whole list, so an extra scene or a different order fails as well as a
  // missing one.
  std::vector<std::string> Open() { return engine->scenes().OpenSceneNames(); }
  // Also false while no block canvas exists.
  bool Blocked() { return shell::BlockCanvas::instance && shell::BlockCanvas::instance->isBlocking(); }
  // The change from the first scene to the menu is the first one counted, so later steps in a test
  // expect 2 and then 3.
  void ToMainMenu() {
    ASSERT_TRUE(FramesUntil([&] { return SceneHandler::instance && SceneHandler::instance->transitionsDone == 1; }, 400));
  }
};

using Names = std::vector<std::string>;

TEST_F(SceneFlow, TheFirstSceneGivesWayToTheBackgroundAndTheMenu) {
  Frames(2);
  EXPECT_EQ(Open(), Names{"SplashScene"});
  ASSERT_TRUE(FramesUntilAnswered([&] { return UserManager::instance && UserManager::instance->isInitialized(); }));
  EXPECT_EQ(UserManager::instance->userID, 8);
  // One second later the change starts; input stays blocked until the menu has faded in.
  ASSERT_TRUE(FramesUntil([&] { return Blocked(); }, 70));
  // The wait for the block has to come first: free input alone could also mean that the change had
  // not begun.
  ASSERT_TRUE(FramesUntil([&] { return !Blocked(); }, 120));
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Open(), (Names{"BackgroundScene", "StartScene"}));
  ASSERT_TRUE(scenes::StartScene::instance);
  EXPECT_FLOAT_EQ(scenes::StartScene::instance->ContentAlpha(), 1.f);
  EXPECT_EQ(scenes::StartScene::instance->coinText->text, "340");
  EXPECT_EQ(scenes::StartScene::instance->aliasText->text, "Mina");
  // The run-long managers outlived the first scene.
  EXPECT_TRUE(InternetServices::instance && DataManager::instance && economy::AvatarManager::instance);
  // Twelve seconds of frames at 60 a second must raise the count, which shows that the background
  // is still running and not merely loaded.
  int cycles = scenes::BackgroundCanvas::instance->cycles;
  Frames(60 * 12);
  EXPECT_GT(scenes::BackgroundCanvas::instance->cycles, cycles);
}

TEST_F(SceneFlow, TheShopAndBackKeepTheBackgroundRunningAndOnlyChangeItsPace) {
  ToMainMenu();
  // Kept to compare with the instance after each change: the same pointer means that the
  // background was not built anew.
  scenes::BackgroundCanvas* background = scenes::BackgroundCanvas::instance;
  ASSERT_TRUE(background);
  SceneHandler::instance->UnloadStartNormalLoadShopAdditive();
  // The pace value drops from its resting 2.0 to 0.2 while the scenes change. It has to be caught
  // during the change, since it is back at 2.0 once the transition is counted.
  ASSERT_TRUE(FramesUntil([&] { return background->timeBetweenEachBall == 0.2f; }, 60));
  EXPECT_TRUE(Blocked());
  ASSERT_TRUE(FramesUntil([&] { return SceneHandler::instance->transitionsDone == 2; }, 200));
  EXPECT_EQ(background->timeBetweenEachBall, 2.0f);
  EXPECT_EQ(Open(), (Names{"BackgroundScene", "ShopScene"}));
  EXPECT_FALSE(Blocked());
  EXPECT_EQ(scenes::BackgroundCanvas::instance, background);

  SceneHandler::instance->UnloadShopNormalLoadStartAdditive();
  ASSERT_TRUE(FramesUntil([&] { return SceneHandler::instance->transitionsDone == 3; }, 200));
  EXPECT_EQ(Open(), (Names{"BackgroundScene", "StartScene"}));
  EXPECT_EQ(scenes::BackgroundCanvas::instance, background);
  EXPECT_FLOAT_EQ(scenes::StartScene::instance->ContentAlpha(), 1.f);
  EXPECT_FALSE(Blocked());
}

TEST_F(SceneFlow, ComingBackFromAMatchClosesTheMatchScene) {
  ToMainMenu();
  // Single mode closes the background and the menu, so the way back has to load both again.
  engine->scenes().LoadSceneAsync("GameScene", platform::LoadSceneMode::Single);
  ASSERT_TRUE(FramesUntil([&] { return Open() == Names{"GameScene"}; }, 30));
  // Any value other than NotSet would do; it makes the reset checked at the end visible.
  UserManager::instance->thisTurnColor = White;
  SceneHandler::instance->LoadBackgroundNormalLoadStartAdditive();
  // The count is 2 because loading the match scene directly on the engine is not a SceneHandler
  // transition.
  ASSERT_TRUE(FramesUntil([&] { return SceneHandler::instance->transitionsDone == 2; }, 200));
  EXPECT_EQ(Open(), (Names{"BackgroundScene", "StartScene"}));
  EXPECT_EQ(UserManager::instance->thisTurnColor, NotSet);  // the menu resets the match values
}

TEST_F(SceneFlow, TheShopCannotOpenInABuildWithoutIt) {
  ToMainMenu();
  // A build without the shop scene: the request is refused with an error, the menu stays.
  StopGame();
  StartGame(server->BaseAddress(), false);
  platform::Destroy(managers);
  Frames(1);
  // Registered one by one, with no entry for ShopScene, unlike in SetUp.
  engine->scenes().Register(SceneHandler::_Splash, scenes::BuildSplashScene);
  engine->scenes().Register(SceneHandler::_Background, scenes::BuildBackgroundScene);
  engine->scenes().Register(SceneHandler::_Start, scenes::BuildStartScene);
  engine->scenes().LoadSceneAsync("SplashScene");
  ToMainMenu();
  // Cleared only now, so that a line from the startup cannot pass for the refusal.
  logs.clear();
  SceneHandler::instance->UnloadStartNormalLoadShopAdditive();
  Frames(30);
  EXPECT_EQ(Open(), (Names{"BackgroundScene", "StartScene"}));
  // A refused request must not leave the input blocked, or the menu would be dead.
  EXPECT_FALSE(Blocked());
  bool refused = false;
  // The first half of a log entry marks an error; the text must also name the scene that could not
  // be opened.
  for (auto& l : logs) refused |= l.first && l.second.find("ShopScene") != std::string::npos;
  EXPECT_TRUE(refused);
}

}  // namespace
