/*
 * Keeps the tree of screen elements: it builds, searches, lays out, copies and moves objects,
 * while component life-cycle events are handed to the engine. Each object sits in exactly one
 * owning list, its parent's children or its scene's roots, so a move takes the unique_ptr out of
 * one list and puts it in another, then updates the parent and scene pointers to match. Layout
 * runs from the root down, since a child's rectangle depends on its parent's size. Copying goes
 * through CloneFrom for the structure, then reference remapping, then notices to the engine, in
 * that order.
 */
#include "platform/core/GameObject.h"

#include <algorithm>

#include "platform/core/Diag.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"

namespace platform {

namespace {
// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and an empty path gives no parts. The
// parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}
}  // namespace

Rect RectTransform::RectIn(Vec2 parentSize) const {
  float minX = anchorMin.x * parentSize.x, maxX = anchorMax.x * parentSize.x;
  float minY = anchorMin.y * parentSize.y, maxY = anchorMax.y * parentSize.y;
  // Size adds to the anchored span, so it may be negative to leave margins. With a parent 200
  // wide, anchors 0 and 1, pivot 0.5, position 0 and size -20, the width is 180, the pivot lands
  // at 100 and the left edge at 10.
  float w = (maxX - minX) + size.x;
  float h = (maxY - minY) + size.y;
  float pivotX = Lerp(minX, maxX, pivot.x) + position.x;
  float pivotY = Lerp(minY, maxY, pivot.y) + position.y;
  return {pivotX - pivot.x * w, pivotY - pivot.y * h, w, h};
}

// ---- Component ----

Component::~Component() {
  // Routines are keyed by their owner's address, so they have to stop before that address goes
  // away. Components can also be destroyed when there is no current engine, hence the null test.
  if (auto* e = Engine::Current()) e->routines().StopAllOwnedBy(this);
}

RectTransform& Component::rectTransform() const { return gameObject_->rect; }

bool Component::isActiveAndEnabled() const {
  return enabled_ && !destroyed_ && gameObject_ && gameObject_->activeInHierarchy();
}

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  if (auto* e = Engine::Current()) e->ComponentEnabledChanged(this);
}

RoutineHandle Component::StartRoutine(Routine routine) {
  // The whole parent chain has to be active, but the component's own enabled flag is not looked
  // at. A refused start returns an empty handle.
  if (destroyed_ || !gameObject_ || !gameObject_->activeInHierarchy()) {
    diag::Error("a routine cannot start on inactive object " + (gameObject_ ? gameObject_->Path() : std::string("?")));
    return {};
  }
  return Engine::Get().routines().Start(this, std::move(routine));
}

void Component::StopAllRoutines() { Engine::Get().routines().StopAllOwnedBy(this); }

bool Component::CallOperation(std::string_view name) {
  auto it = operations_.find(name);
  if (it == operations_.end()) return false;
  auto fn = it->second;  // the call may replace the table entry
  fn();
  return true;
}

// ---- GameObject ----

GameObject::~GameObject() {
  // Children first, then components, so a component's destructor still sees its object whole.
  children_.clear();
  components_.clear();
}

bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

void GameObject::SetActive(bool on) {
  if (active_ == on) return;
  // Under an inactive parent this object is inactive in the hierarchy before and after the change,
  // so the engine hears nothing; the flag is still stored and takes effect when the parent is
  // activated.
  bool parentActive = !parent_ || parent_->activeInHierarchy();
  active_ = on;
  if (parentActive) Engine::Get().ActivationChanged(this, on);
}

GameObject* GameObject::CreateChild(std::string childName) {
  auto child = std::make_unique<GameObject>(std::move(childName));
  child->parent_ = this;
  child->scene_ = scene_;
  children_.push_back(std::move(child));
  return children_.back().get();
}

void GameObject::SetSceneRecursive(Scene* s) {
  scene_ = s;
  for (auto& c : children_) c->SetSceneRecursive(s);
}

void GameObject::SetParent(GameObject* newParent) {
  if (newParent == parent_ && newParent) {
    SetAsLastSibling();
    return;
  }
  // The walk starts at the new parent itself, so it also rejects parenting an object to itself. A
  // cycle would make the objects own each other and cut them off from the scene, and upward walks
  // such as activeInHierarchy would not end.
  for (GameObject* p = newParent; p; p = p->parent_)
    if (p == this) {
      diag::Error("SetParent would put " + name + " inside itself");
      return;
    }
  // Taken before the move, because afterwards the parent chain is the new one. The engine is told
  // only if the two answers differ, as when an active object moves under an inactive parent.
  bool wasActive = activeInHierarchy();
  std::unique_ptr<GameObject> self;
  auto take = [&](std::vector<std::unique_ptr<GameObject>>& list) {
    auto it = std::find_if(list.begin(), list.end(), [this](auto& p) { return p.get() == this; });
    if (it != list.end()) {
      self = std::move(*it);
      list.erase(it);
    }
  };
  if (parent_) take(parent_->children_);
  else if (scene_) take(scene_->roots_);
  // An object that is in no owning list, such as one held directly by the caller, is left
  // unchanged; there is no ownership to transfer.
  if (!self) return;
  if (newParent) {
    parent_ = newParent;
    SetSceneRecursive(newParent->scene_);
    newParent->children_.push_back(std::move(self));
  } else {
    parent_ = nullptr;
    Scene* s = scene_ ? scene_ : Engine::Get().scenes().activeScene();
    SetSceneRecursive(s);
    s->roots_.push_back(std::move(self));
  }
  bool nowActive = activeInHierarchy();
  if (wasActive != nowActive) Engine::Get().ActivationChanged(this, nowActive);
}

int GameObject::GetSiblingIndex() const {
  const auto& list = parent_ ? parent_->children_ : scene_->roots_;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return int(i);
  return -1;
}

// The index is the final position, counted after the object has been taken out. In A, B, C, D,
// moving A to 2 leaves B, C, D and then gives B, C, A, D. Out-of-range values are clamped to the
// ends.
void GameObject::SetSiblingIndex(int index) {
  auto& list = parent_ ? parent_->children_ : scene_->roots_;
  int from = GetSiblingIndex();
  if (from < 0) return;
  index = std::clamp(index, 0, int(list.size()) - 1);
  auto self = std::move(list[size_t(from)]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + index, std::move(self));
}

// The huge index relies on the clamp in SetSiblingIndex to become the last position.
void GameObject::SetAsLastSibling() { SetSiblingIndex(1 << 30); }
void GameObject::SetAsFirstSibling() { SetSiblingIndex(0); }

// Each step takes the first live child of that name and does not go back: if two children are
// called "a" and only the second holds "b", "a/b" finds nothing. Inactive objects are found too,
// and an empty path returns this object.
GameObject* GameObject::Find(std::string_view path) const {
  const GameObject* cur = this;
  for (auto part : SplitPath(path)) {
    const GameObject* next = nullptr;
    for (auto& c : cur->children_)
      if (c->name == part && !c->destroyPending_) {
        next = c.get();
        break;
      }
    if (!next) return nullptr;
    cur = next;
  }
  return const_cast<GameObject*>(cur);
}

GameObject* GameObject::FindDeep(std::string_view childName, bool activeOnly) {
  // Tests each object's own flag on the way down, so an inactive object hides its whole subtree,
  // but inactive ancestors above the starting object are not noticed.
  if (activeOnly && !active_) return nullptr;
  if (destroyPending_) return nullptr;
  if (name == childName) return this;
  for (auto& c : children_)
    if (auto* f = c->FindDeep(childName, activeOnly)) return f;
  return nullptr;
}

std::string GameObject::Path() const {
  std::string p = name;
  for (const GameObject* o = parent_; o; o = o->parent_) p = o->name + "/" + p;
  if (scene_) p = scene_->name() + "/" + p;
  return p;
}

Component* GameObject::Attach(std::unique_ptr<Component> c,
                              std::function<std::unique_ptr<Component>(const Component&)> cloner) {
  c->gameObject_ = this;
  c->cloner_ = std::move(cloner);
  components_.push_back(std::move(c));
  // The raw pointer is taken before OnAttach, which may add further components and so move the
  // vector's storage; the component itself stays put on the heap.
  Component* raw = components_.back().get();
  raw->OnAttach();
  if (auto* e = Engine::Current()) e->ComponentAttached(raw);
  return raw;
}

int GameObject::SendMessage(std::string_view operation) {
  int n = 0;
  // Index loop: an operation may add components.
  for (size_t i = 0; i < components_.size(); ++i)
    if (!components_[i]->destroyed_ && components_[i]->CallOperation(operation)) ++n;
  return n;
}

// Recurses up to the root, which is laid out against the screen, or against 540 by 960 when no
// engine exists. Scale is not included, as LocalToScreen applies it separately.
Vec2 GameObject::ParentSize() const {
  if (!parent_) return Engine::Current() ? Engine::Current()->screenSize() : Vec2{540, 960};
  Rect r = parent_->rect.RectIn(parent_->ParentSize());
  return {r.w, r.h};
}

Rect GameObject::LocalRect() const {
  Rect r = rect.RectIn(ParentSize());
  return {0, 0, r.w, r.h};
}

Affine GameObject::LocalToScreen() const {
  Affine parentM = parent_ ? parent_->LocalToScreen() : Affine{};
  Rect r = rect.RectIn(ParentSize());
  Vec2 pivotPos{r.x + rect.pivot.x * r.w, r.y + rect.pivot.y * r.h};
  // Read from right to left: the pivot is moved to the origin, scale and rotation act around it,
  // the pivot goes to its place in the parent, and the parent's transform carries the result to
  // the screen. Another order would turn or scale the element about its corner.
  return parentM * Affine::Translate(pivotPos) * Affine::Rotate(rect.rotation) * Affine::Scale(rect.scale) *
         Affine::Translate({-rect.pivot.x * r.w, -rect.pivot.y * r.h});
}

Rect GameObject::ScreenBounds() const {
  Affine m = LocalToScreen();
  Rect l = LocalRect();
  // All four corners are needed because rotation can make any of them the extreme one: a 100 by
  // 100 square turned 45 degrees needs a box about 141 wide.
  Vec2 pts[4] = {m.Apply({0, 0}), m.Apply({l.w, 0}), m.Apply({0, l.h}), m.Apply({l.w, l.h})};
  float x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
  for (auto& p : pts) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

Vec2 GameObject::ScreenCenter() const {
  Rect l = LocalRect();
  return LocalToScreen().Apply({l.w * 0.5f, l.h * 0.5f});
}

// ---- copying, destruction, run-long objects ----

std::unique_ptr<GameObject> GameObject::CloneFrom(const GameObject* src, CloneMap& map, std::vector<Component*>& fresh) {
  auto copy = std::make_unique<GameObject>(src->name);
  copy->tag = src->tag;
  copy->rect = src->rect;
  copy->sortingOrder = src->sortingOrder;
  copy->clipsChildren = src->clipsChildren;
  copy->active_ = src->active_;
  map.objects[src] = copy.get();
  for (auto& c : src->components_) {
    if (c->destroyed_) continue;
    if (!c->cloner_) {
      diag::Error("Instantiate: a component of " + src->name + " cannot be copied; left out");
      continue;
    }
    auto cc = c->cloner_(*c);
    // The copy is linked by hand instead of through Attach, so OnAttach does not run; children it
    // made on the original are already copied below and would otherwise appear twice.
    cc->gameObject_ = copy.get();
    // Passed on so that a copy can itself be instantiated later.
    cc->cloner_ = c->cloner_;
    map.components[c.get()] = cc.get();
    fresh.push_back(cc.get());
    copy->components_.push_back(std::move(cc));
  }
  for (auto& ch : src->children_) {
    if (ch->destroyPending_) continue;
    auto cch = CloneFrom(ch.get(), map, fresh);
    cch->parent_ = copy.get();
    copy->children_.push_back(std::move(cch));
  }
  return copy;
}

GameObject* Instantiate(const GameObject* original, GameObject* parent) {
  if (!original) return nullptr;
  Engine& e = Engine::Get();
  e.BeginConstruction();
  CloneMap map;
  std::vector<Component*> fresh;
  auto copy = GameObject::CloneFrom(original, map, fresh);
  // Waits until the whole subtree is in the map, since a component may refer to an object that is
  // copied after it. References to objects outside the subtree are not in the map, and CloneMap
  // returns them as they are.
  for (auto* c : fresh) c->RemapReferences(map);
  GameObject* raw = copy.get();
  if (parent) {
    copy->parent_ = parent;
    copy->SetSceneRecursive(parent->scene_);
    parent->children_.push_back(std::move(copy));
  } else {
    Scene* s = e.scenes().activeScene();
    copy->SetSceneRecursive(s);
    s->roots_.push_back(std::move(copy));
  }
  // The engine hears of the copies only once they are remapped and placed in a scene. The pointers
  // in the list remain valid because moving the owning unique_ptrs does not move the components.
  for (auto* c : fresh) e.ComponentAttached(c);
  e.EndConstruction();
  return raw;
}

void Destroy(GameObject* object) {
  if (object) Engine::Get().QueueDestroy(object);
}

void Destroy(Component* component) {
  if (component) Engine::Get().QueueDestroy(component);
}

void DontDestroyOnLoad(GameObject* object) {
  if (!object) return;
  while (object->parent()) object = object->parent();
  Scene& keep = Engine::Get().scenes().persistentScene();
  Scene* from = object->scene();
  if (from == &keep) return;
  std::unique_ptr<GameObject> self;
  if (from) {
    auto& roots = from->roots_;
    auto it = std::find_if(roots.begin(), roots.end(), [object](auto& p) { return p.get() == object; });
    if (it == roots.end()) return;
    self = std::move(*it);
    roots.erase(it);
  }
  if (!self) return;
  self->SetSceneRecursive(&keep);
  keep.roots_.push_back(std::move(self));
}

}  // namespace platform
