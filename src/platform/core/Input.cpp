/*
 * Turns pointer, wheel, key and text input into calls on components. A press is hit-tested and
 * offered up the object tree; the component that accepts it is remembered for the release and
 * click, unless the pointer travels far enough for a drag handler to take over. Keys and text skip
 * the hit test and go to the focused component. Back presses and releases are only marked pending,
 * and BeginFrame turns them into flags that hold for one frame, so it must run before anything
 * reads them.
 */
#include "platform/core/Input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"

namespace platform {

namespace {
// Movement beyond this many logical pixels turns a press into a drag.
constexpr float kDragThreshold = 12.f;

// An object counts as its own ancestor, and a null descendant gives false.
bool InChain(const GameObject* descendant, const GameObject* ancestor) {
  for (const GameObject* o = descendant; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}
}  // namespace

void Input::BeginFrame() {
  backThisFrame_ = backPending_;
  backPending_ = false;
  upThisFrame_ = upPending_;
  upAt_ = upPendingAt_;
  upPending_ = false;
  if (backThisFrame_) {
    // A listener added during these calls first runs on the next back press.
    auto listeners = backListeners_;  // a listener may remove itself
    for (auto& l : listeners) l.fn();
  }
}

// The test is the delivery itself: each active component gets the event, nearest object first,
// until one returns true and so consumes it.
Component* Input::FindHandler(GameObject* from, bool (*test)(Component*, PointerEvent&), PointerEvent& ev) {
  for (GameObject* o = from; o; o = o->parent())
    for (size_t i = 0; i < o->components().size(); ++i) {
      Component* c = o->components()[i].get();
      if (c->isActiveAndEnabled() && test(c, ev)) return c;
    }
  return nullptr;
}

void Input::PointerDown(Vec2 p) {
  // Kept current even while blocked, so the next move's delta and the wheel position stay right.
  position_ = p;
  if (blockCount > 0) return;
  held_ = true;
  dragging_ = false;
  pressPosition_ = p;
  auto hits = engine_.HitTest(p);
  GameObject* top = hits.empty() ? nullptr : hits.front().object;
  pressObject_ = top;
  PointerEvent ev{p, p, {0, 0}, top};
  Component* handler = FindHandler(top, [](Component* c, PointerEvent& e) { return c->OnPointerDown(e); }, ev);
  pressHandler_ = handler;
  // Runs after the handler, so a component that takes focus in its own OnPointerDown keeps it; a
  // press handled elsewhere, or by nobody, drops it.
  if (focus_.get() && focus_.get() != handler) SetFocus(nullptr);
}

void Input::PointerMove(Vec2 p) {
  Vec2 delta = p - position_;
  position_ = p;
  if (!held_) return;
  PointerEvent ev{p, pressPosition_, delta, pressObject_.get()};
  if (!dragging_) {
    Vec2 d = p - pressPosition_;
    // From a press at (100,100), a move to (108,108) is 11.3 pixels and still a tap; (109,109) is
    // 12.7 and may start a drag.
    if (std::hypot(d.x, d.y) < kDragThreshold) return;
    Component* dh = FindHandler(pressObject_.get(), [](Component* c, PointerEvent& e) { return c->OnBeginDrag(e); }, ev);
    // With no taker the press stays alive: later moves ask again, and a release can still click.
    if (!dh) return;
    dragging_ = true;
    dragHandler_ = dh;
    // The drag takes the gesture over: the pressed button lets go without a click.
    if (auto* ph = pressHandler_.get()) ph->OnPointerUp(ev);
    // Cleared so that PointerUp sends this component no second release.
    pressHandler_ = nullptr;
    return;
  }
  if (auto* dh = dragHandler_.get()) dh->OnDrag(ev);
}

void Input::PointerUp(Vec2 p) {
  if (!held_) return;
  // Must come before held_ is cleared, since PointerMove ignores an unheld pointer; a release far
  // from the press can thus still become a drag instead of a click.
  PointerMove(p);
  held_ = false;
  PointerEvent ev{p, pressPosition_, {0, 0}, pressObject_.get()};
  if (dragging_) {
    dragging_ = false;
    if (auto* dh = dragHandler_.get()) dh->OnEndDrag(ev);
    dragHandler_ = nullptr;
  } else if (auto* ph = pressHandler_.get()) {
    ph->OnPointerUp(ev);
    // Tested after OnPointerUp, so the click check sees whatever that call changed. A hit on a
    // child of the pressed object counts too.
    auto hits = engine_.HitTest(p);
    // A tap clicks only when it is released over the element it pressed.
    if (ph->gameObject() && !hits.empty() && InChain(hits.front().object, ph->gameObject()) && ph->isActiveAndEnabled())
      ph->OnPointerClick(ev);
  }
  pressHandler_ = nullptr;
  if (blockCount <= 0) {
    upPending_ = true;
    upPendingAt_ = p;
  }
}

void Input::Scroll(Vec2 at, Vec2 amount) {
  if (blockCount > 0) return;
  auto hits = engine_.HitTest(at);
  if (hits.empty()) return;
  PointerEvent ev{at, at, amount, hits.front().object};
  // The wheel amount travels in the event's delta; the first component to accept it ends the
  // search.
  FindHandler(hits.front().object, [](Component* c, PointerEvent& e) { return c->OnScroll(e); }, ev);
}

void Input::PressBack() { backPending_ = true; }

void Input::TypeText(const std::string& utf8) {
  if (auto* f = focus_.get()) f->OnTextInput(utf8);
}

void Input::PressKey(int key) {
  if (auto* f = focus_.get()) f->OnKey(key);
}

int Input::AddBackListener(std::function<void()> fn) {
  backListeners_.push_back({nextListener_, std::move(fn)});
  return nextListener_++;
}

void Input::RemoveBackListener(int id) {
  std::erase_if(backListeners_, [id](const Listener& l) { return l.id == id; });
}

// Leaves `where` untouched when no release was latched for this frame.
bool Input::GetPointerUp(Vec2* where) const {
  if (upThisFrame_ && where) *where = upAt_;
  return upThisFrame_;
}

void Input::SetFocus(Component* c) {
  Component* old = focus_.get();
  if (old == c) return;
  // Switched before OnFocusLost, so the old component already sees the new focus if it asks.
  focus_ = c;
  if (old) old->OnFocusLost();
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    if (c) SDL_StartTextInput();
    else SDL_StopTextInput();
  }
}

void Input::HandleSdlEvent(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (ev.button.button == SDL_BUTTON_LEFT) PointerDown({float(ev.button.x), float(ev.button.y)});
      break;
    case SDL_MOUSEMOTION:
      PointerMove({float(ev.motion.x), float(ev.motion.y)});
      break;
    case SDL_MOUSEBUTTONUP:
      if (ev.button.button == SDL_BUTTON_LEFT) PointerUp({float(ev.button.x), float(ev.button.y)});
      break;
    case SDL_MOUSEWHEEL: {
      float dy = ev.wheel.preciseY, dx = ev.wheel.preciseX;
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
      }
      // Wheel events are aimed at the last known pointer position. With a wheelStep of 40, half a
      // notch scrolls 20 pixels.
      Scroll(position_, {dx * wheelStep, dy * wheelStep});
      break;
    }
    case SDL_KEYDOWN:
      if (ev.key.keysym.sym == SDLK_ESCAPE || ev.key.keysym.sym == SDLK_AC_BACK) {
        // Holding the key down counts as one back press, while other keys pass their repeats on.
        if (!ev.key.repeat) PressBack();
      } else {
        PressKey(ev.key.keysym.sym);
      }
      break;
    case SDL_TEXTINPUT:
      TypeText(ev.text.text);
      break;
    case SDL_WINDOWEVENT:
      // Focus alone is no pause: a desktop window behind another is still a player at the table
      // (friends see them online, the match goes on). Only the app going to the background is.
      break;
    case SDL_APP_WILLENTERBACKGROUND:
      engine_.SetPaused(true);
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      engine_.SetPaused(false);
      break;
    case SDL_QUIT:
      engine_.Quit();
      break;
    default:
      break;
  }
}

}  // namespace platform
