#pragma once
// The engine: one per process (tests make one per test). It owns the clock, the scenes, the
// routines, tweens and animators, input and drawing, and runs one frame at a time:
//   clock → network pollers → input → Start → Update → routines → tweens/animators → LateUpdate
//   → scene operations → drawing → deferred destruction.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/FrameSystem.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"

namespace platform {

class Renderer;
class Pictures;
class Input;

struct EngineConfig {
  bool headless = true;       // off-screen software surface, no window
  bool virtualTime = true;    // time moves only by stepped frames of 1/60 s
  bool render = true;         // false: no drawing at all (pure logic tests)
  int width = 540;            // logical screen, portrait
  int height = 960;
  std::string resourceDir;    // pictures as <resourceDir>/<path>.png; empty = $KORVISH_BIN_DIR/res or ./res
  std::string windowTitle = "Korvish";
};

struct Hit {
  GameObject* object;
  std::string tag;
};

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static Engine& Get();
  static Engine* Current() { return current_; }

  const EngineConfig& config() const { return config_; }
  Clock& clock() { return *clock_; }
  RoutineScheduler& routines() { return routines_; }
  SceneManager& scenes() { return scenes_; }
  Renderer* renderer() { return renderer_.get(); }
  Pictures& pictures() { return *pictures_; }
  Input& input() { return *input_; }
  // The frame system of kind T (tweens, animators), made the first time it is asked for.
  template <class T>
  T& System() {
    std::unique_ptr<FrameSystem>& slot = systems_[T::kTickOrder];
    if (!slot) slot = std::make_unique<T>();
    return static_cast<T&>(*slot);
  }
  Vec2 screenSize() const { return {float(config_.width), float(config_.height)}; }

  // One whole frame.
  void Frame();
  // Runs frames until `seconds` of clock time have passed (virtual clock: exactly seconds*60 frames).
  void Advance(double seconds);
  // Draws the open scenes into the back buffer and presents it.
  void Render();
  void DrawScene();
  // Real-time loop for the window: frames paced to targetFrameRate until Quit().
  void Run();
  void Quit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }

  int targetFrameRate = 60;
  // Phones dim the screen when idle; a desktop window never does, so this is only remembered.
  bool keepScreenAwake = false;
  // Window and system events into input (also between frames while the virtual clock idles).
  void PumpEvents();
  // Draws the current state and writes it as PNG.
  bool Screenshot(const std::string& pngPath, std::string& error);
  // Colour behind everything.
  Color clearColor{0.06f, 0.07f, 0.10f, 1};

  // Elements under a screen point, topmost first: every raycast target whose rectangle holds the
  // point, inside the clipping of its ancestors and under groups that block raycasts.
  std::vector<Hit> HitTest(Vec2 screenPoint);

  // Visits active objects in drawing order (`fn` returns false to skip an object's children).
  void ForEachInDrawOrder(const std::function<bool(GameObject*)>& fn);
  // Root objects of every open scene in drawing order (sortingOrder, then scene, then position).
  std::vector<GameObject*> DrawOrderRoots();

  // Focus lost/gained: OnApplicationPause(true/false) to every active component.
  void SetPaused(bool paused);
  bool paused() const { return paused_; }

  // ---- life cycle bookkeeping, used by GameObject, Scene and Instantiate ----
  // While a construction batch is open, new components wait for Awake until it closes, so a
  // builder can set their fields first.
  void BeginConstruction() { ++constructionDepth_; }
  void EndConstruction();
  void ComponentAttached(Component* c);
  void ActivationChanged(GameObject* root, bool active);
  void ComponentEnabledChanged(Component* c);
  void QueueDestroy(GameObject* o);
  void QueueDestroy(Component* c);
  // Immediate teardown: OnDisable, OnDestroy, routines stopped, then freed. Scenes use it.
  void DestroyNow(GameObject* o);
  void FlushDestroyed();

 private:
  void Wake(Component* c);
  void NotifyEnable(GameObject* o, bool active);
  void TearDown(GameObject* o);
  void StartPending();
  void UpdateAll(bool late);
  void BroadcastPauseTo(GameObject* o, bool paused);

  static Engine* current_;
  EngineConfig config_;
  std::unique_ptr<Clock> clock_;
  RoutineScheduler routines_;
  SceneManager scenes_;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<Pictures> pictures_;
  std::unique_ptr<Input> input_;
  std::map<int, std::unique_ptr<FrameSystem>> systems_;

  int constructionDepth_ = 0;
  std::vector<Ref<Component>> awaitingAwake_;
  std::vector<Ref<Component>> awaitingStart_;
  std::vector<GameObject*> destroyQueue_;
  std::unordered_set<const GameObject*> destroySet_;
  std::vector<Ref<Component>> componentDestroyQueue_;
  bool quitRequested_ = false;
  bool paused_ = false;
  bool inFrame_ = false;
};

}  // namespace platform
