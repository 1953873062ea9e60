/*
 * Checks scene loading and unloading, path lookup, destruction, activation, cloning and pause
 * notices. Probe writes the lifecycle calls it gets to the shared g_log as id plus event, so tests
 * can assert on order as well as occurrence; SetUp empties that log and registers builders for
 * scenes A, B and C. A builder runs when a load requested by a test is carried out over stepped
 * frames, while tests that need no named scene hang their objects on the fixture's Root.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/EngineFixture.h"
#include "platform/core/Scene.h"
#include "platform/core/Input.h"

#include <SDL.h>

using namespace platform;

namespace {

std::vector<std::string> g_log;

class Probe : public Component {
 public:
  Probe() = default;
  explicit Probe(std::string id) : id(std::move(id)) {}
  std::string id;
  int value = 0;          // set by builders after AddComponent
  // -1 means Awake has not run; otherwise this holds what value was at that moment, which shows
  // whether Awake came before or after the caller set it.
  int valueSeenInAwake = -1;
  GameObject* partner = nullptr;
  void Awake() override {
    valueSeenInAwake = value;
    g_log.push_back(id + ".Awake");
  }
  void OnEnable() override { g_log.push_back(id + ".OnEnable"); }
  void Start() override { g_log.push_back(id + ".Start"); }
  void OnDisable() override { g_log.push_back(id + ".OnDisable"); }
  void OnDestroy() override { g_log.push_back(id + ".OnDestroy"); }
  void OnApplicationPause(bool paused) override { g_log.push_back(id + (paused ? ".Paused" : ".Resumed")); }
  // Runs on a clone, whose partner still points at the original's target. Map swaps that for the
  // matching copy, and hands back a target outside the cloned subtree unchanged.
  void RemapReferences(const CloneMap& map) override { partner = map.Map(partner); }
  Routine Forever(int* ticks) {
    for (;;) {
      ++*ticks;
      co_await NextFrame{};
    }
  }
};

class SceneTest : public korvish::test::EngineFixture {
 protected:
  void SetUp() override {
    korvish::test::EngineFixture::SetUp();
    g_log.clear();
    for (const char* name : {"A", "B", "C"}) {
      // Captures the pointer by value; it names a string literal, so it stays valid when the
      // builder runs long after the loop. Each scene gets a root with a Probe and two levels below
      // it, for example ARoot/Child/Leaf.
      engine->scenes().Register(name, [name](Scene& s) {
        GameObject* root = s.CreateObject(std::string(name) + "Root");
        auto* p = root->AddComponent<Probe>(name);
        // Set after AddComponent returns, so Awake sees 7 only if it is held back until the
        // builder has got this far.
        p->value = 7;
        root->CreateChild("Child")->CreateChild("Leaf");
      });
    }
  }
  AsyncOperationPtr Load(const char* name, LoadSceneMode mode) { return engine->scenes().LoadSceneAsync(name, mode); }
  std::vector<std::string> Open() { return engine->scenes().OpenSceneNames(); }
};

TEST_F(SceneTest, LoadingRunsOverFramesWithProgressAndWakesAfterTheBuilder) {
  auto op = Load("A", LoadSceneMode::Single);
  EXPECT_FALSE(op->isDone);
  EXPECT_EQ(op->progress, 0.f);
  // The load takes two frames: the first leaves progress strictly between 0 and 1, the second
  // finishes it, and Start follows in the third.
  Frames(1);
  EXPECT_FALSE(op->isDone);
  EXPECT_GT(op->progress, 0.f);
  EXPECT_LT(op->progress, 1.f);
  Frames(1);
  EXPECT_TRUE(op->isDone);
  EXPECT_EQ(op->progress, 1.f);
  EXPECT_EQ(Open(), (std::vector<std::string>{"A"}));
  auto* p = engine->scenes().FindByPath("A/ARoot")->GetComponent<Probe>();
  EXPECT_EQ(p->valueSeenInAwake, 7);  // Awake ran after the builder set the field
  EXPECT_EQ(g_log, (std::vector<std::string>{"A.Awake", "A.OnEnable"}));
  Frames(1);
  EXPECT_EQ(g_log.back(), "A.Start");
}

TEST_F(SceneTest, SingleLoadClosesOpenScenesAdditiveKeepsThem) {
  Load("A", LoadSceneMode::Single);
  Load("B", LoadSceneMode::Additive);
  // Room for two loads at two frames each. The open names are then listed in load order.
  Frames(4);
  EXPECT_EQ(Open(), (std::vector<std::string>{"A", "B"}));
  Load("C", LoadSceneMode::Single);
  Frames(3);
  EXPECT_EQ(Open(), (std::vector<std::string>{"C"}));
  EXPECT_EQ(engine->scenes().FindByPath("A/ARoot"), nullptr);
  // The closed scenes' components heard OnDisable and OnDestroy.
  auto has = [](const std::string& s) { return std::find(g_log.begin(), g_log.end(), s) != g_log.end(); };
  EXPECT_TRUE(has("A.OnDisable") && has("A.OnDestroy") && has("B.OnDestroy"));
  EXPECT_FALSE(has("C.OnDestroy"));
}

TEST_F(SceneTest, RunLongObjectsSurviveAndClosedScenesTakeTheirRoutines) {
  Load("A", LoadSceneMode::Single);
  Frames(3);
  GameObject* keep = engine->scenes().FindByPath("A/ARoot");
  DontDestroyOnLoad(keep);
  // Doomed stays in A while ARoot has moved to the persistent scene, so closing A shows both
  // outcomes.
  engine->scenes().GetSceneByName("A")->CreateObject("Doomed")->AddComponent<Probe>("D");
  auto* doomed = engine->scenes().FindByPath("A/Doomed")->GetComponent<Probe>();
  int ticks = 0;
  RoutineHandle h = doomed->StartRoutine(doomed->Forever(&ticks));
  Load("B", LoadSceneMode::Single);
  // The doomed pointer is stale once A is closed, so what follows uses the handle and the test's
  // own counter.
  Frames(3);
  EXPECT_EQ(Open(), (std::vector<std::string>{"B"}));
  EXPECT_EQ(engine->scenes().FindByPath("ARoot"), keep);
  EXPECT_EQ(keep->scene(), &engine->scenes().persistentScene());
  EXPECT_FALSE(h.IsRunning());
  int before = ticks;
  Frames(2);
  EXPECT_EQ(ticks, before);
}

TEST_F(SceneTest, UnloadClosesOneSceneAndUnknownNamesFail) {
  Load("A", LoadSceneMode::Single);
  Load("B", LoadSceneMode::Additive);
  Frames(4);
  auto op = engine->scenes().UnloadSceneAsync("A");
  Frames(1);
  EXPECT_TRUE(op->isDone);
  EXPECT_FALSE(op->failed);
  EXPECT_EQ(Open(), (std::vector<std::string>{"B"}));
  auto bad = engine->scenes().UnloadSceneAsync("Nowhere");
  Frames(1);
  EXPECT_TRUE(bad->isDone);
  EXPECT_TRUE(bad->failed);
  // An unknown name fails the load before any frame is stepped. A failed operation still reports
  // isDone, so callers have to look at failed too.
  auto missing = engine->scenes().LoadSceneAsync("Nowhere");
  EXPECT_TRUE(missing->isDone);
  EXPECT_TRUE(missing->failed);
  EXPECT_EQ(Open(), (std::vector<std::string>{"B"}));
}

TEST_F(SceneTest, PathsFindObjectsFromSceneRootOrByBareName) {
  Load("A", LoadSceneMode::Single);
  Frames(2);
  GameObject* leaf = engine->scenes().FindByPath("A/ARoot/Child/Leaf");
  ASSERT_NE(leaf, nullptr);
  // The scene name in front is optional for a path that starts at a root object.
  EXPECT_EQ(engine->scenes().FindByPath("ARoot/Child/Leaf"), leaf);
  EXPECT_EQ(engine->scenes().FindByPath("Leaf"), leaf);
  EXPECT_EQ(leaf->Path(), "A/ARoot/Child/Leaf");
  leaf->SetActive(false);
  EXPECT_EQ(engine->scenes().FindByPath("Leaf"), nullptr);  // bare names find active objects only
  EXPECT_EQ(engine->scenes().FindByPath("A/ARoot/Child/Leaf"), leaf);
  EXPECT_EQ(engine->scenes().FindByPath("A/ARoot/Nope"), nullptr);
}

TEST_F(SceneTest, DestroyWaitsForTheEndOfTheFrame) {
  GameObject* root = Root();
  GameObject* child = root->CreateChild("Child");
  child->AddComponent<Probe>("X");
  // Destroy marks the child at once but leaves it in the tree until the frame ends. The child goes
  // before its first frame is over, so the log has no X.Start.
  Destroy(child);
  EXPECT_EQ(root->childCount(), 1u);
  EXPECT_TRUE(child->isDestroyed());
  Frames(1);
  EXPECT_EQ(root->childCount(), 0u);
  EXPECT_EQ(g_log, (std::vector<std::string>{"X.Awake", "X.OnEnable", "X.OnDisable", "X.OnDestroy"}));
}

TEST_F(SceneTest, ActivationSendsEnableAndDisableDownTheTree) {
  GameObject* root = Root();
  GameObject* a = root->CreateChild("A");
  GameObject* b = a->CreateChild("B");
  // The object is active, so Awake and OnEnable run inside AddComponent; the log is cleared to
  // drop them.
  b->AddComponent<Probe>("B");
  g_log.clear();
  a->SetActive(false);
  EXPECT_EQ(g_log, (std::vector<std::string>{"B.OnDisable"}));
  // B was already inactive through A, so turning its own flag off sends nothing.
  b->SetActive(false);
  a->SetActive(true);  // B itself is still off
  EXPECT_EQ(g_log.size(), 1u);
  b->SetActive(true);
  EXPECT_EQ(g_log.back(), "B.OnEnable");
  // A component on an object that was never active wakes when the object first becomes active.
  GameObject* late = root->CreateChild("Late");
  late->SetActive(false);
  auto* p = late->AddComponent<Probe>("L");
  EXPECT_EQ(p->valueSeenInAwake, -1);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "L.Awake"), 0);
  late->SetActive(true);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "L.Awake"), 1);
}

TEST_F(SceneTest, InstantiateCopiesTheSubtreeAndPointsInnerReferencesAtTheCopies) {
  GameObject* root = Root();
  GameObject* tmpl = root->CreateChild("Row");
  tmpl->tag = "Row";
  GameObject* label = tmpl->CreateChild("Label");
  auto* p = tmpl->AddComponent<Probe>("T");
  p->value = 3;
  p->partner = label;
  GameObject* outside = root->CreateChild("Outside");
  // Label's Probe points out of the subtree and the row's own Probe points into it, so one clone
  // covers both cases of RemapReferences.
  label->AddComponent<Probe>("L")->partner = outside;
  tmpl->SetActive(false);

  GameObject* list = root->CreateChild("List");
  GameObject* copy = Instantiate(tmpl, list);
  ASSERT_EQ(list->childCount(), 1u);
  EXPECT_EQ(copy->name, "Row");
  EXPECT_EQ(copy->tag, "Row");
  EXPECT_FALSE(copy->activeSelf());
  copy->SetActive(true);
  auto* cp = copy->GetComponent<Probe>();
  ASSERT_NE(cp, nullptr);
  EXPECT_NE(cp, p);
  EXPECT_EQ(cp->value, 3);
  EXPECT_EQ(cp->partner, copy->Find("Label"));      // inside the subtree: the copy
  EXPECT_EQ(copy->Find("Label")->GetComponent<Probe>()->partner, outside);  // outside: unchanged
}

TEST_F(SceneTest, GoingToTheBackgroundAndBackReachesActiveComponentsOnce) {
  GameObject* root = Root();
  root->AddComponent<Probe>("On");
  GameObject* off = root->CreateChild("Off");
  off->AddComponent<Probe>("Off");
  // Inactive before the pause, so this Probe must stay out of the log.
  off->SetActive(false);
  g_log.clear();
  engine->SetPaused(true);
  engine->SetPaused(true);  // a repeated focus loss is one notification
  engine->SetPaused(false);
  EXPECT_EQ(g_log, (std::vector<std::string>{"On.Paused", "On.Resumed"}));
}

TEST_F(SceneTest, OnlyTheAppGoingToTheBackgroundPausesNotAWindowLosingFocus) {
  // A desktop window behind another is still a player at the table: friends must not see them
  // go offline because another window was clicked.
  Root()->AddComponent<Probe>("On");
  auto window = [](Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    return e;
  };
  auto app = [](Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
  };
  // The rows run in order on one engine, each starting from the pause state the row before left;
  // paused is the state expected after the event. Rows four and five show that focus changes
  // neither end nor repeat a pause begun by the app event.
  struct Case {
    const char* name;
    SDL_Event event;
    bool paused;
  } cases[] = {
      {"focus lost", window(SDL_WINDOWEVENT_FOCUS_LOST), false},
      {"focus gained", window(SDL_WINDOWEVENT_FOCUS_GAINED), false},
      {"to the background", app(SDL_APP_WILLENTERBACKGROUND), true},
      {"focus lost in the background", window(SDL_WINDOWEVENT_FOCUS_LOST), true},
      {"focus gained in the background", window(SDL_WINDOWEVENT_FOCUS_GAINED), true},
      {"back to the foreground", app(SDL_APP_DIDENTERFOREGROUND), false},
  };
  g_log.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->input().HandleSdlEvent(c.event);
    EXPECT_EQ(engine->paused(), c.paused);
  }
  EXPECT_EQ(g_log, (std::vector<std::string>{"On.Paused", "On.Resumed"}));
}

}  // namespace
