#pragma once
// Objects and components. Every screen element is a GameObject with a RectTransform; behaviour
// lives in Components attached to it. Objects are owned by their parent (or, at the root, by
// their scene); Destroy takes effect at the end of the frame.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Routine.h"

namespace platform {

class GameObject;
class Scene;
class Engine;
struct DrawContext;
struct PointerEvent;
class CloneMap;

// Unity-style rectangle layout inside the parent's rectangle. Anchors and pivot are fractions of
// the parent's size with (0,0) at the top left; `position` is the pivot's offset from its anchor
// point, `size` is added to the anchored span (so with equal anchors it is the full size).
struct RectTransform {
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 position{0, 0};
  Vec2 size{100, 100};
  Vec2 scale{1, 1};
  float rotation = 0;  // degrees about the screen normal, positive anticlockwise

  // Fills the parent, no margins.
  void Stretch() { anchorMin = {0, 0}; anchorMax = {1, 1}; size = {0, 0}; position = {0, 0}; pivot = {0.5f, 0.5f}; }
  // Rectangle in the parent's local frame.
  Rect RectIn(Vec2 parentSize) const;
};

class Component {
 public:
  Component() = default;
  // Copies carry only settings: a clone is attached, awoken and started afresh.
  Component(const Component& o) : enabled_(o.enabled_) {}
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  GameObject* gameObject() const { return gameObject_; }
  RectTransform& rectTransform() const;
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;

  template <class T> T* GetComponent() const;

  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle& handle) { handle.Stop(); }
  void StopAllRoutines();

  // Operations that animation events and messages call by name.
  void ExposeOperation(std::string name, std::function<void()> fn) { operations_[std::move(name)] = std::move(fn); }
  bool CallOperation(std::string_view name);

  std::weak_ptr<char> lifeToken() const { return life_; }

  // Right after AddComponent, before Awake (which a scene builder's batch delays): for
  // components that make their own child objects. Not called for copies made by Instantiate.
  virtual void OnAttach() {}
  // Life cycle, called by the engine.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationQuit() {}

  // Drawing and input, for widgets.
  virtual void Draw(DrawContext&) {}
  virtual bool IsRaycastTarget() const { return false; }
  // Pointer events bubble from the element under the pointer up to its ancestors; returning true
  // claims the event (the first claimant of a press receives its release and click).
  virtual bool OnPointerDown(PointerEvent&) { return false; }
  virtual void OnPointerUp(PointerEvent&) {}
  virtual void OnPointerClick(PointerEvent&) {}
  virtual bool OnBeginDrag(PointerEvent&) { return false; }
  virtual void OnDrag(PointerEvent&) {}
  virtual void OnEndDrag(PointerEvent&) {}
  virtual bool OnScroll(PointerEvent&) { return false; }
  // Text entry while this component holds the keyboard focus.
  virtual void OnTextInput(std::string_view /*utf8*/) {}
  virtual void OnKey(int /*sdlKeycode*/) {}
  virtual void OnFocusLost() {}
  // Text shown for this element to the automation channel.
  virtual bool DescribeText(std::string& /*out*/) const { return false; }
  virtual bool IsInteractable() const { return true; }

  // Instantiate: point references to objects inside the copied subtree at their copies.
  virtual void RemapReferences(const CloneMap&) {}

 private:
  friend class GameObject;
  friend class Engine;
  friend GameObject* Instantiate(const GameObject*, GameObject*);
  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enableNotified_ = false;  // OnEnable sent and not yet matched by OnDisable
  bool destroyed_ = false;
  std::function<std::unique_ptr<Component>(const Component&)> cloner_;
  std::map<std::string, std::function<void()>, std::less<>> operations_;
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

// A pointer that knows whether its object still lives.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p) : ptr_(p), life_(p ? p->lifeToken() : std::weak_ptr<char>()) {}
  T* get() const { return life_.expired() ? nullptr : ptr_; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  T* ptr_ = nullptr;
  std::weak_ptr<char> life_;
};

class GameObject {
 public:
  explicit GameObject(std::string name = "GameObject") : name(std::move(name)) {}
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;
  std::string tag;
  RectTransform rect;
  // Roots only: roots are drawn (and hit-tested) in ascending order, then by scene and position.
  int sortingOrder = 0;
  // Children are clipped to this element's rectangle (scroll lists).
  bool clipsChildren = false;

  RectTransform& rectTransform() { return rect; }

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void SetActive(bool on);
  bool isDestroyed() const { return destroyPending_; }

  GameObject* parent() const { return parent_; }
  Scene* scene() const { return scene_; }
  size_t childCount() const { return children_.size(); }
  GameObject* child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
  const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }

  GameObject* CreateChild(std::string childName);
  // Moves this object under `newParent` (nullptr = a root of its scene), as the last child.
  void SetParent(GameObject* newParent);
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling();

  // Descendant by relative path "a/b/c" (object names joined by "/").
  GameObject* Find(std::string_view path) const;
  // First descendant (depth first, this object included) of that name.
  GameObject* FindDeep(std::string_view childName, bool activeOnly = false);
  std::string Path() const;  // "Scene/Root/.../Name"

  template <class T, class... Args> T* AddComponent(Args&&... args);
  template <class T> T* GetComponent() const;
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> T* GetComponentInParent() const;
  template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Calls the named operation on every component of this object that exposes it; returns how many.
  int SendMessage(std::string_view operation);

  // Placement in screen space, through every ancestor's layout, scale and turn.
  Affine LocalToScreen() const;
  Rect LocalRect() const;                    // (0, 0, w, h) of this element
  Rect ScreenBounds() const;                 // axis-aligned screen box of the element
  Vec2 ScreenCenter() const;
  Vec2 ParentSize() const;

  std::weak_ptr<char> lifeToken() const { return life_; }

 private:
  friend class Engine;
  friend class Scene;
  friend class Component;
  Component* Attach(std::unique_ptr<Component> c, std::function<std::unique_ptr<Component>(const Component&)> cloner);
  friend GameObject* Instantiate(const GameObject*, GameObject*);
  friend void DontDestroyOnLoad(GameObject*);
  static std::unique_ptr<GameObject> CloneFrom(const GameObject* src, CloneMap& map, std::vector<Component*>& fresh);
  void SetSceneRecursive(Scene* s);

  bool active_ = true;
  bool destroyPending_ = false;
  GameObject* parent_ = nullptr;
  Scene* scene_ = nullptr;
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

// Old-to-new pointers of one Instantiate call.
class CloneMap {
 public:
  std::unordered_map<const GameObject*, GameObject*> objects;
  std::unordered_map<const Component*, Component*> components;
  GameObject* Map(GameObject* o) const {
    auto it = objects.find(o);
    return it == objects.end() ? o : it->second;
  }
  template <class T> T* Map(T* c) const {
    if constexpr (std::is_base_of_v<Component, T>) {
      auto it = components.find(c);
      return it == components.end() ? c : static_cast<T*>(it->second);
    } else {
      return c;
    }
  }
};

// Deep copy of `original` (components included) as the last child of `parent`, or as a root of
// the active scene when parent is null. Awake and OnEnable run on the copies after the copy is
// complete, as when a scene loads.
GameObject* Instantiate(const GameObject* original, GameObject* parent);
// Takes effect at the end of the frame: the object, its children, components and routines.
void Destroy(GameObject* object);
void Destroy(Component* component);
// Keeps a root object (a run-long manager) across scene loads.
void DontDestroyOnLoad(GameObject* object);

// ---- templates ----

template <class T, class... Args>
T* GameObject::AddComponent(Args&&... args) {
  static_assert(std::is_base_of_v<Component, T>, "components derive from platform::Component");
  std::function<std::unique_ptr<Component>(const Component&)> cloner;
  if constexpr (std::is_copy_constructible_v<T>)
    cloner = [](const Component& c) -> std::unique_ptr<Component> { return std::make_unique<T>(static_cast<const T&>(c)); };
  return static_cast<T*>(Attach(std::make_unique<T>(std::forward<Args>(args)...), std::move(cloner)));
}

template <class T>
T* GameObject::GetComponent() const {
  for (auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) return t;
  return nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !active_) return nullptr;
  if (auto* t = GetComponent<T>()) return t;
  for (auto& ch : children_)
    if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
T* GameObject::GetComponentInParent() const {
  for (const GameObject* o = this; o; o = o->parent_)
    if (auto* t = o->GetComponent<T>()) return t;
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  std::function<void(const GameObject*)> walk = [&](const GameObject* o) {
    if (!includeInactive && !o->active_) return;
    for (auto& c : o->components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) out.push_back(t);
    for (auto& ch : o->children_) walk(ch.get());
  };
  walk(this);
  return out;
}

template <class T>
T* Component::GetComponent() const {
  return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}

}  // namespace platform
