/*
 * Takes objects and components from creation to destruction, steps the frames, and walks the same
 * trees to draw and to find what lies under a point. A new component gets Awake and OnEnable
 * through Wake, then waits in awaitingStart_ until StartPending starts it, and only then does
 * UpdateAll call it. Destruction is deferred: QueueDestroy marks and records, and FlushDestroyed,
 * the last step of Frame, runs the closing callbacks and frees the memory. Drawing and hit testing
 * share DrawOrderRoots and ChildTransform, so what is drawn on top is also what is hit first.
 */
#include "platform/core/Engine.h"

#include <cmath>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/core/CanvasGroup.h"
#include "platform/core/Diag.h"
#include "platform/core/Input.h"
#include "platform/core/IoPollers.h"
#include "platform/render/Pictures.h"
#include "platform/render/Renderer.h"

namespace platform {

Engine* Engine::current_ = nullptr;

namespace {
// A non-empty environment variable wins. SDL's base path already ends in a separator, so "res" is
// added without one; if SDL gives no path, the result is relative to the working directory.
std::string DefaultResourceDir() {
  if (const char* bin = std::getenv("KORVISH_BIN_DIR"); bin && *bin) return std::string(bin) + "/res";
  if (char* base = SDL_GetBasePath()) {
    std::string dir = std::string(base) + "res";
    SDL_free(base);
    return dir;
  }
  return "res";
}

std::unique_ptr<Clock> MakeClock(bool virtualTime) {
  if (virtualTime) return std::make_unique<VirtualClock>();
  return std::make_unique<RealClock>();
}
}  // namespace

// Members are built in the order the header declares them: config_ before MakeClock reads it, and
// clock_ before routines_ takes its raw pointer. Reordering those fields would hand over unset
// values.
Engine::Engine(EngineConfig config)
    : config_(std::move(config)), clock_(MakeClock(config_.virtualTime)), routines_(clock_.get()) {
  if (current_) throw std::logic_error("only one Engine at a time");
  current_ = this;
  if (config_.resourceDir.empty()) config_.resourceDir = DefaultResourceDir();
  // Events work without a video device; the window (when there is one) brings video up.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_TIMER);
  IMG_Init(IMG_INIT_PNG);
  pictures_ = std::make_unique<Pictures>(config_.resourceDir);
  input_ = std::make_unique<Input>(*this);
  if (config_.render) {
    std::string error;
    renderer_ = Renderer::Create(config_.headless, config_.width, config_.height, config_.windowTitle, error);
    if (!renderer_) {
      // A throwing constructor never reaches the destructor, so the pointer is cleared by hand;
      // otherwise the next Engine would be refused.
      current_ = nullptr;
      throw std::runtime_error("cannot open the screen: " + error);
    }
  }
}

Engine::~Engine() {
  // Scenes go first, while input, pictures and current_ still exist, because closing callbacks may
  // call Engine::Get(). The flush then handles whatever those callbacks queued.
  scenes_.UnloadAllNow();
  FlushDestroyed();
  pictures_->Clear();
  renderer_.reset();
  current_ = nullptr;
}

Engine& Engine::Get() {
  if (!current_) throw std::logic_error("no Engine");
  return *current_;
}

// ---- life cycle ----

void Engine::Wake(Component* c) {
  if (c->destroyed_) return;
  // awoken_ is set before the call, so Awake runs at most once even if it leads back here.
  if (!c->awoken_) {
    c->awoken_ = true;
    c->Awake();
    awaitingStart_.push_back(Ref<Component>(c));
  }
  // Everything is tested again because Awake may have disabled or destroyed the component or
  // switched its object off. enableNotified_ records that OnEnable was sent, so that one OnDisable
  // later answers it.
  if (c->enabled_ && !c->enableNotified_ && !c->destroyed_ && c->gameObject_->activeInHierarchy()) {
    c->enableNotified_ = true;
    c->OnEnable();
  }
}

void Engine::EndConstruction() {
  // Batches nest: at depth 2 the first call only lowers the count to 1, and the outermost call
  // wakes the list.
  if (--constructionDepth_ > 0) return;
  // Awake in creation order; a component's Awake may add components, which join the list.
  for (size_t i = 0; i < awaitingAwake_.size(); ++i) {
    Component* c = awaitingAwake_[i].get();
    // Components on inactive objects leave the list without Awake; NotifyEnable wakes them when
    // their object is activated.
    if (c && c->gameObject_->activeInHierarchy()) Wake(c);
  }
  awaitingAwake_.clear();
}

void Engine::ComponentAttached(Component* c) {
  if (constructionDepth_ > 0) {
    awaitingAwake_.push_back(Ref<Component>(c));
    return;
  }
  if (c->gameObject_->activeInHierarchy()) Wake(c);
}

void Engine::NotifyEnable(GameObject* o, bool active) {
  if (!o->active_) return;  // its subtree stays inactive either way
  for (size_t i = 0; i < o->components_.size(); ++i) {
    Component* c = o->components_[i].get();
    // A component queued for destruction keeps enableNotified_ set, and FlushDestroyed sends its
    // OnDisable.
    if (c->destroyed_) continue;
    if (active) {
      if (constructionDepth_ > 0 && !c->awoken_) continue;  // woken when the batch closes
      Wake(c);
    } else {
      if (c->enableNotified_) {
        c->enableNotified_ = false;
        c->OnDisable();
      }
      // As on the phone: an object that goes inactive ends its components' routines.
      routines_.StopAllOwnedBy(c);
    }
  }
  for (size_t i = 0; i < o->children_.size(); ++i) NotifyEnable(o->children_[i].get(), active);
}

void Engine::ActivationChanged(GameObject* root, bool active) {
  // `root` itself changed; NotifyEnable skips objects whose own flag is off, so look at root's
  // flag only after the change.
  if (active) {
    NotifyEnable(root, true);
  } else {
    root->active_ = true;  // walk as if still active so every component hears OnDisable
    NotifyEnable(root, false);
    root->active_ = false;
  }
}

void Engine::ComponentEnabledChanged(Component* c) {
  // Before Awake or on an inactive object only the flag changes, and Wake acts on it later.
  // Disabling a component sends OnDisable but, unlike deactivating its object, does not stop its
  // routines here.
  if (!c->awoken_ || c->destroyed_ || !c->gameObject_->activeInHierarchy()) return;
  if (c->enabled_ && !c->enableNotified_) {
    c->enableNotified_ = true;
    c->OnEnable();
  } else if (!c->enabled_ && c->enableNotified_) {
    c->enableNotified_ = false;
    c->OnDisable();
  }
}

void Engine::QueueDestroy(GameObject* o) {
  // The queue keeps the order and the set tells which entries still exist. If a parent and its
  // child are both queued, tearing down the parent takes the child out of the set, so its dangling
  // pointer in the queue is never followed.
  if (o->destroyPending_) return;
  o->destroyPending_ = true;
  destroyQueue_.push_back(o);
  destroySet_.insert(o);
}

void Engine::QueueDestroy(Component* c) {
  if (c->destroyed_) return;
  componentDestroyQueue_.push_back(Ref<Component>(c));
  c->destroyed_ = true;  // hidden from GetComponent at once; torn down at the end of the frame
}

void Engine::TearDown(GameObject* o) {
  // The whole subtree hears OnDisable before the first OnDestroy, so no OnDisable meets a sibling
  // or child that is already torn down by this call.
  if (o->activeInHierarchy()) {
    bool saved = o->active_;
    NotifyEnable(o, false);
    o->active_ = saved;
  }
  std::function<void(GameObject*)> finish = [&](GameObject* g) {
    for (auto& c : g->components_) {
      if (c->awoken_ && !c->destroyed_) {
        // Set before the callback, so a QueueDestroy for this component from inside OnDestroy does
        // nothing.
        c->destroyed_ = true;
        c->OnDestroy();
      }
      c->destroyed_ = true;
      routines_.StopAllOwnedBy(c.get());
    }
    for (size_t i = 0; i < g->children_.size(); ++i) finish(g->children_[i].get());
    destroySet_.erase(g);
    g->destroyPending_ = true;
  };
  finish(o);
}

void Engine::DestroyNow(GameObject* o) {
  TearDown(o);
  // An object is owned either by its parent's children or, as a root, by its scene.
  auto& list = o->parent_ ? o->parent_->children_ : o->scene_->roots_;
  auto it = std::find_if(list.begin(), list.end(), [o](auto& p) { return p.get() == o; });
  if (it != list.end()) {
    // Ownership moves out before the erase, so the destructors run when the list no longer holds
    // an empty slot.
    auto doomed = std::move(*it);
    list.erase(it);
  }
  if (input_->focus() && !input_->focus()->gameObject()) input_->SetFocus(nullptr);
}

void Engine::FlushDestroyed() {
  // The batch is moved out because callbacks may queue more components; those wait for the next
  // flush.
  auto comps = std::move(componentDestroyQueue_);
  componentDestroyQueue_.clear();
  for (auto& ref : comps) {
    // The object may have gone first (scene closed): its components went with it.
    Component* c = ref.get();
    if (!c) continue;
    GameObject* g = c->gameObject_;
    auto& list = g->components_;
    auto it = std::find_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; });
    if (it == list.end()) continue;
    if (c->enableNotified_) {
      c->enableNotified_ = false;
      c->OnDisable();
    }
    if (c->awoken_) c->OnDestroy();
    routines_.StopAllOwnedBy(c);
    if (input_->focus() == c) input_->SetFocus(nullptr);
    auto doomed = std::move(*it);
    list.erase(it);
  }
  // Objects queued by an OnDestroy go in this same call: if destroying A queues B, the next pass
  // takes B.
  while (!destroyQueue_.empty()) {
    auto queue = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (GameObject* o : queue)
      if (destroySet_.count(o)) DestroyNow(o);
  }
}

// ---- frames ----

void Engine::StartPending() {
  // Start runs once, before a component's first Update, in the first frame it is enabled.
  std::vector<Ref<Component>> later;
  // Components woken by a Start land in the emptied awaitingStart_ and start in the next frame,
  // not in this loop.
  auto pending = std::move(awaitingStart_);
  awaitingStart_.clear();
  for (auto& r : pending) {
    Component* c = r.get();
    // An object already marked for destruction never starts.
    if (!c || c->destroyed_ || c->started_ || c->gameObject_->destroyPending_) continue;
    // Woken but disabled or inactive components keep waiting, however many frames that takes.
    if (!c->isActiveAndEnabled()) {
      later.push_back(r);
      continue;
    }
    c->started_ = true;
    c->Start();
  }
  for (auto& r : later) awaitingStart_.push_back(r);
}

void Engine::UpdateAll(bool late) {
  std::function<void(GameObject*)> walk = [&](GameObject* o) {
    if (!o->active_ || o->destroyPending_) return;
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component* c = o->components_[i].get();
      // Components added during the walk may be reached by the index loop, but started_ is still
      // false, so their first update waits for StartPending.
      if (!c->enabled_ || !c->started_ || c->destroyed_) continue;
      if (late) c->LateUpdate();
      else c->Update();
    }
    for (size_t i = 0; i < o->children_.size(); ++i) walk(o->children_[i].get());
  };
  for (size_t s = 0; s < scenes_.allScenes().size(); ++s) {
    Scene* scene = scenes_.allScenes()[s].get();
    if (!scene->loaded_) continue;
    for (size_t i = 0; i < scene->roots_.size(); ++i) walk(scene->roots_[i].get());
  }
}

void Engine::PumpEvents() {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    // Shown again, uncovered or resized: the window needs the whole frame drawn anew.
    if (ev.type == SDL_WINDOWEVENT && renderer_) renderer_->WindowChanged();
    // A window presented from off-screen has no renderer on it to turn the pointer's window
    // pixels into logical ones.
    if (renderer_ && renderer_->presentsChangedAreas()) {
      // SDL's mouse fields are integers, so the logical point is rounded to the nearest: 10.6
      // becomes 11.
      auto toLogical = [this](Sint32& x, Sint32& y) {
        Vec2 p = renderer_->WindowToLogical(float(x), float(y));
        x = Sint32(std::lround(p.x));
        y = Sint32(std::lround(p.y));
      };
      if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) toLogical(ev.button.x, ev.button.y);
      if (ev.type == SDL_MOUSEMOTION) toLogical(ev.motion.x, ev.motion.y);
    }
    input_->HandleSdlEvent(ev);
  }
}

void Engine::Frame() {
  inFrame_ = true;
  clock_->BeginFrame();
  if (clock_->IsVirtual()) IoPollers::Get().PollWithBudget(1000);
  else IoPollers::Get().PollAll();
  PumpEvents();
  input_->BeginFrame();
  StartPending();
  UpdateAll(false);
  routines_.Tick();
  // In kTickOrder; a system first made during this loop (an animator played from a tween's end)
  // still ticks in this frame when its place comes (map insertion keeps the iterators).
  for (auto it = systems_.begin(); it != systems_.end(); ++it)
    it->second->Tick(clock_->deltaTime(), clock_->unscaledDeltaTime());
  UpdateAll(true);
  scenes_.Tick();
  if (renderer_) Render();
  FlushDestroyed();
  inFrame_ = false;
}

void Engine::Advance(double seconds) {
  Micros end = clock_->realTime() + SecondsToMicros(seconds);
  if (clock_->IsVirtual()) {
    // 0.5 s gives 30 frames; 0.01 s is 0.6 of a frame and rounds to 1, while 0.005 s rounds to
    // none.
    long frames = std::lround(seconds * VirtualClock::kFramesPerSecond);
    for (long i = 0; i < frames && !quitRequested_; ++i) Frame();
    return;
  }
  while (clock_->realTime() < end && !quitRequested_) Frame();
}

void Engine::Run() {
  while (!quitRequested_) {
    Micros begin = MonotonicMicros();
    Frame();
    int fps = targetFrameRate > 0 ? targetFrameRate : 60;
    // At 60 frames the budget is 16666 µs, so a frame that took 5000 sleeps 11666. A frame over
    // budget is followed at once by the next, with no catching up.
    Micros budget = kMicrosPerSecond / fps;
    Micros spent = MonotonicMicros() - begin;
    if (spent < budget) std::this_thread::sleep_for(std::chrono::microseconds(budget - spent));
  }
}

// ---- drawing and hit testing ----

std::vector<GameObject*> Engine::DrawOrderRoots() {
  struct Item { int order; size_t scene; size_t index; GameObject* o; };
  std::vector<Item> items;
  const auto& all = scenes_.allScenes();
  // The run-long scene comes first in the list but draws after the open scenes at equal
  // sortingOrder, so its overlays (toasts, input blocker) sit on top.
  for (size_t s = 0; s < all.size(); ++s) {
    if (!all[s]->loaded_) continue;
    // With three scenes the persistent one gets rank 3, above ranks 0 to 2. sortingOrder is still
    // compared first, so an open scene's root with order 5 covers a persistent root with order 0.
    size_t sceneRank = all[s]->persistent_ ? all.size() : s;
    for (size_t i = 0; i < all[s]->roots_.size(); ++i)
      items.push_back({all[s]->roots_[i]->sortingOrder, sceneRank, i, all[s]->roots_[i].get()});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.scene != b.scene) return a.scene < b.scene;
    return a.index < b.index;
  });
  std::vector<GameObject*> out;
  out.reserve(items.size());
  for (auto& it : items) out.push_back(it.o);
  return out;
}

namespace {
// The result maps local points, with (0,0) at the rectangle's own corner, to the screen; the
// rightmost factor acts first. For a 100×50 rectangle at (10,20), pivot 0.5,0.5 and scale 2, local
// (0,0) goes to (-50,-25), then (-100,-50), then (-40,-5) in the parent.
Affine ChildTransform(const Affine& parent, Vec2 parentSize, const RectTransform& rt, Vec2& sizeOut) {
  Rect r = rt.RectIn(parentSize);
  sizeOut = {r.w, r.h};
  Vec2 pivotPos{r.x + rt.pivot.x * r.w, r.y + rt.pivot.y * r.h};
  Affine m = parent * Affine::Translate(pivotPos);
  if (rt.rotation != 0) m = m * Affine::Rotate(rt.rotation);
  if (rt.scale.x != 1 || rt.scale.y != 1) m = m * Affine::Scale(rt.scale);
  return m * Affine::Translate({-rt.pivot.x * r.w, -rt.pivot.y * r.h});
}

Rect BoundsOf(const Affine& m, Vec2 size) {
  // All four corners are needed once there is rotation: a 100×50 element turned a quarter has a
  // 50×100 box.
  Vec2 pts[4] = {m.Apply({0, 0}), m.Apply({size.x, 0}), m.Apply({0, size.y}), m.Apply({size.x, size.y})};
  float x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
  for (auto& p : pts) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}
}  // namespace

void Engine::ForEachInDrawOrder(const std::function<bool(GameObject*)>& fn) {
  std::function<void(GameObject*)> walk = [&](GameObject* o) {
    if (!o->active_) return;
    if (!fn(o)) return;
    for (size_t i = 0; i < o->children_.size(); ++i) walk(o->children_[i].get());
  };
  for (auto* r : DrawOrderRoots()) walk(r);
}

void Engine::DrawScene() {
  if (!renderer_) return;
  renderer_->BeginFrame(clearColor);
  Vec2 screen = screenSize();
  // Visible areas in screen space, innermost last. The screen itself stays at the bottom, so
  // back() is valid throughout the walk.
  std::vector<Rect> clips{{0, 0, screen.x, screen.y}};
  auto overlaps = [](const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  };
  std::function<void(GameObject*, const Affine&, Vec2, float)> walk = [&](GameObject* o, const Affine& pm, Vec2 ps,
                                                                          float alpha) {
    if (!o->active_) return;
    DrawContext ctx;
    ctx.renderer = renderer_.get();
    ctx.toScreen = ChildTransform(pm, ps, o->rect, ctx.size);
    ctx.object = o;
    ctx.alpha = alpha;
    // Multiplying on the way down gives the same alpha as GroupAlpha without climbing at every
    // object: two nested groups at 0.5 give 0.25.
    if (auto* g = o->GetComponent<CanvasGroup>(); g && g->enabled()) ctx.alpha *= g->alpha;
    if (ctx.alpha <= 0.001f) return;  // nothing under a transparent group shows
    Rect bounds = BoundsOf(ctx.toScreen, ctx.size);
    // Elements outside the visible area (rows scrolled out of a list) are not drawn at all;
    // their children may still reach into view, so those are visited.
    if (overlaps(bounds, clips.back()))
      for (size_t i = 0; i < o->components_.size(); ++i) {
        Component* c = o->components_[i].get();
        if (c->enabled_ && !c->destroyed_ && c->awoken_) c->Draw(ctx);
      }
    if (o->children_.empty()) return;
    if (o->clipsChildren) {
      // A reference into clips: it must not be used after the push_back below, which may move the
      // vector's storage.
      const Rect& outer = clips.back();
      float x0 = std::max(outer.x, bounds.x), y0 = std::max(outer.y, bounds.y);
      float x1 = std::min(outer.x + outer.w, bounds.x + bounds.w), y1 = std::min(outer.y + outer.h, bounds.y + bounds.h);
      Rect inner{x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
      // Returning before either push keeps both clip stacks balanced.
      if (inner.w <= 0 || inner.h <= 0) return;  // clipped away entirely
      clips.push_back(inner);
      renderer_->PushClip(bounds);
    }
    for (size_t i = 0; i < o->children_.size(); ++i) walk(o->children_[i].get(), ctx.toScreen, ctx.size, ctx.alpha);
    // The flag is read a second time here, so a Draw further down must not change it, or pushes
    // and pops stop matching.
    if (o->clipsChildren) {
      renderer_->PopClip();
      clips.pop_back();
    }
  };
  for (auto* r : DrawOrderRoots()) walk(r, Affine{}, screen, 1.f);
}

void Engine::Render() {
  if (!renderer_) return;
  DrawScene();
  renderer_->Present();
}

bool Engine::Screenshot(const std::string& pngPath, std::string& error) {
  if (!renderer_) {
    error = "drawing is off";
    return false;
  }
  DrawScene();
  // Saved before Present, while the back buffer holds the picture just drawn. A failed save still
  // presents the frame.
  bool ok = renderer_->SaveScreenshot(pngPath, error);
  renderer_->Present();
  return ok;
}

std::vector<Hit> Engine::HitTest(Vec2 p) {
  std::vector<Hit> hits;
  std::function<void(GameObject*, const Affine&, Vec2)> walk = [&](GameObject* o, const Affine& pm, Vec2 ps) {
    if (!o->active_ || o->destroyPending_) return;
    // This cuts off the whole subtree, so a nested group that blocks raycasts cannot bring its
    // objects back.
    if (auto* g = o->GetComponent<CanvasGroup>(); g && g->enabled() && !g->blocksRaycasts) return;
    Vec2 size;
    Affine m = ChildTransform(pm, ps, o->rect, size);
    Affine inv;
    bool inside = false;
    // A scale of 0 has no inverse, so such an object counts as not hit. Right and bottom edges are
    // excluded: at width 100, x = 99.9 is inside and 100 is not, so neighbours sharing an edge are
    // not both hit.
    if (m.Invert(inv)) {
      Vec2 l = inv.Apply(p);
      inside = l.x >= 0 && l.y >= 0 && l.x < size.x && l.y < size.y;
    }
    // One raycast target is enough, and the break keeps an object from being listed twice.
    for (auto& c : o->components_)
      if (c->enabled_ && !c->destroyed_ && c->IsRaycastTarget() && inside) {
        hits.push_back({o, o->tag});
        break;
      }
    if (o->clipsChildren && !inside) return;  // clipped away
    for (size_t i = 0; i < o->children_.size(); ++i) walk(o->children_[i].get(), m, size);
  };
  Vec2 screen = screenSize();
  for (auto* r : DrawOrderRoots()) walk(r, Affine{}, screen);
  // The walk collects in drawing order, bottom first; callers get the topmost first.
  std::reverse(hits.begin(), hits.end());
  return hits;
}

void Engine::BroadcastPauseTo(GameObject* o, bool paused) {
  if (!o->active_) return;
  for (size_t i = 0; i < o->components_.size(); ++i) {
    Component* c = o->components_[i].get();
    if (c->enabled_ && c->awoken_ && !c->destroyed_) c->OnApplicationPause(paused);
  }
  for (size_t i = 0; i < o->children_.size(); ++i) BroadcastPauseTo(o->children_[i].get(), paused);
}

void Engine::SetPaused(bool paused) {
  if (paused_ == paused) return;
  // Set before the broadcast, so callbacks that ask paused() see the new state. Frame itself does
  // not look at it: updates continue unless components react.
  paused_ = paused;
  for (size_t s = 0; s < scenes_.allScenes().size(); ++s) {
    Scene* scene = scenes_.allScenes()[s].get();
    for (size_t i = 0; i < scene->roots_.size(); ++i) BroadcastPauseTo(scene->roots_[i].get(), paused);
  }
}

}  // namespace platform
