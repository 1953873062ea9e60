#pragma once
// Scenes: named builders that fill a scene with objects. Loading runs over a few frames and
// reports progress; a scene loaded in place of the open ones closes them (their objects and
// routines die, run-long objects survive), an added scene opens beside them.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"

namespace platform {

enum class LoadSceneMode { Single, Additive };

struct AsyncOperation {
  float progress = 0;
  bool isDone = false;
  bool failed = false;
  std::string error;
};
using AsyncOperationPtr = std::shared_ptr<AsyncOperation>;
// `co_await Until(op)` in a routine waits until the operation is done.
inline WaitUntil Until(AsyncOperationPtr op) { return WaitUntil([op] { return op->isDone; }); }

class Scene {
 public:
  Scene(std::string name, bool persistent) : name_(std::move(name)), persistent_(persistent) {}
  ~Scene();
  const std::string& name() const { return name_; }
  bool persistent() const { return persistent_; }
  bool isLoaded() const { return loaded_; }

  GameObject* CreateObject(std::string objectName);
  const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }
  // Object by path from the scene root ("Root/Child/Name").
  GameObject* Find(std::string_view path) const;
  GameObject* FindDeep(std::string_view name, bool activeOnly) const;

 private:
  friend class GameObject;
  friend class SceneManager;
  friend GameObject* Instantiate(const GameObject*, GameObject*);
  friend void DontDestroyOnLoad(GameObject*);
  friend class Engine;
  std::string name_;
  bool persistent_;
  bool loaded_ = false;
  std::vector<std::unique_ptr<GameObject>> roots_;
};

using SceneBuilder = std::function<void(Scene&)>;

class SceneManager {
 public:
  static constexpr const char* kPersistentSceneName = "DontDestroyOnLoad";
  SceneManager();
  ~SceneManager();

  void Register(std::string name, SceneBuilder builder);
  bool IsRegistered(std::string_view name) const;

  AsyncOperationPtr LoadSceneAsync(std::string name, LoadSceneMode mode = LoadSceneMode::Single);
  AsyncOperationPtr UnloadSceneAsync(std::string name);

  Scene* GetSceneByName(std::string_view name) const;
  // Open scenes in load order, without the run-long objects' scene.
  std::vector<Scene*> OpenScenes() const;
  std::vector<std::string> OpenSceneNames() const;
  Scene& persistentScene() { return *persistent_; }
  // New objects without a parent go to this scene: the first scene loaded in place, or the last
  // one added when nothing else is open.
  Scene* activeScene() const;
  void SetActiveScene(Scene* s) { active_ = s; }

  // Object by "Scene/Root/…/Name", or by "Root/…/Name" in any open scene, or a bare name: the
  // first active object of that name in any open scene.
  GameObject* FindByPath(std::string_view path) const;

  // One step of the oldest pending operation; the engine calls it once per frame.
  void Tick();
  bool Busy() const { return !queue_.empty(); }
  // All scenes, persistent first, in drawing order.
  const std::vector<std::unique_ptr<Scene>>& allScenes() const { return scenes_; }
  void UnloadAllNow();  // engine shutdown

 private:
  struct Pending {
    enum class Kind { Load, Unload } kind;
    std::string name;
    LoadSceneMode mode;
    AsyncOperationPtr op;
    int stage = 0;
  };
  void Build(const std::string& name);
  void Close(Scene* s);

  std::unordered_map<std::string, SceneBuilder> builders_;
  std::vector<std::unique_ptr<Scene>> scenes_;
  Scene* persistent_ = nullptr;
  Scene* active_ = nullptr;
  std::deque<Pending> queue_;
};

}  // namespace platform
