/*
 * Keeps the open scenes and carries out queued loads and unloads a step at a time. LoadSceneAsync
 * and UnloadSceneAsync queue a request and hand back a shared AsyncOperation; Tick works on the
 * front request, calling Close or Build, and reports through that operation. The loaded_ flag
 * decides whether lookups see a scene, so it is set after the builder has run and cleared before
 * destruction starts. Scenes own their root objects, and the raw pointers handed out last as long
 * as those objects do.
 */
#include "platform/core/Scene.h"

#include <algorithm>

#include "platform/core/Diag.h"
#include "platform/core/Engine.h"

namespace platform {

Scene::~Scene() = default;

GameObject* Scene::CreateObject(std::string objectName) {
  auto o = std::make_unique<GameObject>(std::move(objectName));
  o->scene_ = this;
  roots_.push_back(std::move(o));
  return roots_.back().get();
}

GameObject* Scene::Find(std::string_view path) const {
  size_t slash = path.find('/');
  // "Root/Child/Name" splits into "Root" and "Child/Name"; without a slash the whole path is the
  // root's name. Several roots may share a name, so a failed search below one moves on to the
  // next.
  std::string_view first = path.substr(0, slash);
  for (auto& r : roots_) {
    if (r->name != first || r->isDestroyed()) continue;
    if (slash == std::string_view::npos) return r.get();
    if (auto* f = r->Find(path.substr(slash + 1))) return f;
  }
  return nullptr;
}

GameObject* Scene::FindDeep(std::string_view name, bool activeOnly) const {
  for (auto& r : roots_)
    if (auto* f = r->FindDeep(name, activeOnly)) return f;
  return nullptr;
}

SceneManager::SceneManager() {
  scenes_.push_back(std::make_unique<Scene>(kPersistentSceneName, true));
  persistent_ = scenes_.back().get();
  // The persistent scene does not go through Build, so it is marked loaded here.
  persistent_->loaded_ = true;
}

SceneManager::~SceneManager() = default;

void SceneManager::Register(std::string name, SceneBuilder builder) { builders_[std::move(name)] = std::move(builder); }

bool SceneManager::IsRegistered(std::string_view name) const { return builders_.count(std::string(name)) > 0; }

AsyncOperationPtr SceneManager::LoadSceneAsync(std::string name, LoadSceneMode mode) {
  auto op = std::make_shared<AsyncOperation>();
  // An unknown name fails at once with a finished operation, so Build can rely on finding its
  // builder.
  if (!IsRegistered(name)) {
    op->failed = true;
    op->isDone = true;
    op->error = "no scene named " + name;
    diag::Error("LoadScene: " + op->error);
    return op;
  }
  queue_.push_back({Pending::Kind::Load, std::move(name), mode, op, 0});
  return op;
}

// The name is checked in Tick, not here, because a load queued earlier may still open that scene.
AsyncOperationPtr SceneManager::UnloadSceneAsync(std::string name) {
  auto op = std::make_shared<AsyncOperation>();
  queue_.push_back({Pending::Kind::Unload, std::move(name), LoadSceneMode::Additive, op, 0});
  return op;
}

Scene* SceneManager::GetSceneByName(std::string_view name) const {
  for (auto& s : scenes_)
    if (s->name() == name && s->loaded_) return s.get();
  return nullptr;
}

std::vector<Scene*> SceneManager::OpenScenes() const {
  std::vector<Scene*> out;
  for (auto& s : scenes_)
    if (!s->persistent_ && s->loaded_) out.push_back(s.get());
  return out;
}

std::vector<std::string> SceneManager::OpenSceneNames() const {
  std::vector<std::string> out;
  for (auto* s : OpenScenes()) out.push_back(s->name());
  return out;
}

Scene* SceneManager::activeScene() const {
  if (active_) return active_;
  auto open = OpenScenes();
  return open.empty() ? persistent_ : open.front();
}

GameObject* SceneManager::FindByPath(std::string_view path) const {
  if (path.empty()) return nullptr;
  size_t slash = path.find('/');
  if (slash != std::string_view::npos) {
    // "Menu/Panel/Title" is first tried as "Panel/Title" in scene Menu, then as a root object
    // named Menu in the loaded scenes.
    if (Scene* s = GetSceneByName(path.substr(0, slash)))
      if (auto* f = s->Find(path.substr(slash + 1))) return f;
    for (auto& s : scenes_)
      if (s->loaded_)
        if (auto* f = s->Find(path)) return f;
    return nullptr;
  }
  for (auto& s : scenes_)
    if (s->loaded_ && !s->persistent_)
      if (auto* f = s->FindDeep(path, true)) return f;
  return persistent_->FindDeep(path, true);
}

void SceneManager::Build(const std::string& name) {
  auto scene = std::make_unique<Scene>(name, false);
  Scene* raw = scene.get();
  scenes_.push_back(std::move(scene));
  Engine& e = Engine::Get();
  // Awake waits until the builder has set every field, as for a scene read from disk.
  e.BeginConstruction();
  Scene* previousActive = active_;
  active_ = raw;  // objects the builder creates without a parent land here
  builders_.at(name)(*raw);
  active_ = previousActive;
  // Set before construction ends, so code that runs from then on can find the scene by name.
  raw->loaded_ = true;
  e.EndConstruction();
}

void SceneManager::Close(Scene* s) {
  Engine& e = Engine::Get();
  // Hides the scene from lookups made while its objects are being destroyed. The loop below relies
  // on DestroyNow taking the root out of roots_.
  s->loaded_ = false;
  // Last root first, so later objects (which may refer to earlier ones) go first.
  while (!s->roots_.empty()) e.DestroyNow(s->roots_.back().get());
  // Cleared before the erase frees the scene, or active_ would dangle.
  if (active_ == s) active_ = nullptr;
  std::erase_if(scenes_, [s](auto& p) { return p.get() == s; });
}

void SceneManager::Tick() {
  if (queue_.empty()) return;
  Pending& p = queue_.front();
  if (p.kind == Pending::Kind::Unload) {
    Scene* s = GetSceneByName(p.name);
    if (!s || s->persistent_) {
      p.op->failed = true;
      p.op->error = "no open scene named " + p.name;
      diag::Error("UnloadScene: " + p.op->error);
    } else {
      Close(s);
    }
    // A failed unload is marked done as well, so a routine waiting on the operation goes on.
    p.op->progress = 1;
    p.op->isDone = true;
    queue_.pop_front();
    return;
  }
  // Loading: the old scenes close in one frame, the new one is built in the next.
  if (p.stage == 0) {
    if (p.mode == LoadSceneMode::Single) {
      // OpenScenes returns a separate list, so Close can erase from scenes_ during the loop.
      for (auto* s : OpenScenes()) Close(s);
      // Also drops an active scene that was not among those closed, such as the persistent one.
      active_ = nullptr;
    }
    p.op->progress = 0.5f;
    p.stage = 1;
    return;
  }
  // Copied out because popping the queue destroys the entry p refers to.
  std::string name = p.name;
  auto op = p.op;
  LoadSceneMode mode = p.mode;
  queue_.pop_front();  // before building: a builder may queue further loads
  Build(name);
  if (mode == LoadSceneMode::Single) active_ = GetSceneByName(name);
  op->progress = 1;
  op->isDone = true;
}

// Empties the persistent scene last and keeps the Scene itself, so persistent_ stays valid.
void SceneManager::UnloadAllNow() {
  queue_.clear();
  for (auto* s : OpenScenes()) Close(s);
  Engine& e = Engine::Get();
  while (!persistent_->roots_.empty()) e.DestroyNow(persistent_->roots_.back().get());
}

}  // namespace platform
