/*
 * Moves single properties of objects linearly to a target value. The functions in Tweens create a
 * tween from the property's present value and hand it to TweenSystem, whose Tick steps it each
 * frame and runs its callback when it finishes. At most one tween made this way runs per object
 * and property, because Make cancels the earlier one. A cancelled tween, or one whose object is
 * gone, ends without its callback.
 */
#include "platform/anim/Tween.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Graphic.h"

namespace platform {

float GetAlpha(GameObject* o) {
  if (auto* g = o->GetComponent<CanvasGroup>()) return g->alpha;
  if (auto* g = o->GetComponent<Graphic>()) return g->color.a;
  return 1;
}

// Looks for the target in the same order as GetAlpha, so a fade reads and writes the same value;
// an object with neither component is left unchanged.
void SetAlpha(GameObject* o, float a) {
  if (auto* g = o->GetComponent<CanvasGroup>()) {
    g->alpha = a;
    return;
  }
  if (auto* g = o->GetComponent<Graphic>()) g->color.a = a;
}

Vec2 GetProperty(GameObject* o, TweenProperty p) {
  switch (p) {
    case TweenProperty::Scale: return o->rect.scale;
    case TweenProperty::Rotation: return {o->rect.rotation, 0};
    case TweenProperty::Alpha: return {GetAlpha(o), 0};
    case TweenProperty::Position: return o->rect.position;
  }
  return {};
}

void SetProperty(GameObject* o, TweenProperty p, Vec2 v) {
  switch (p) {
    case TweenProperty::Scale: o->rect.scale = v; break;
    case TweenProperty::Rotation: o->rect.rotation = v.x; break;
    case TweenProperty::Alpha: SetAlpha(o, v.x); break;
    case TweenProperty::Position: o->rect.position = v; break;
  }
}

std::shared_ptr<Tween> Tween::OnComplete(std::function<void()> fn) {
  onComplete_ = std::move(fn);
  // self_ is set by TweenSystem::Add, so chaining works on tweens that were added; before that
  // this returns null.
  return self_.lock();
}

bool Tween::Step(Micros gameDt, Micros realDt) {
  if (cancelled_ || done_) return false;
  GameObject* o = target_.get();
  if (!o) return false;
  // Cut to the duration so the last step lands on progress 1: at 90 of 100 ms, a 16 ms frame gives
  // 100. A tween of zero duration finishes in its first step.
  elapsed_ = std::min(duration_, elapsed_ + (realTime_ ? realDt : gameDt));
  float t = progress();
  SetProperty(o, property_, {Lerp(from_.x, to_.x, t), Lerp(from_.y, to_.y, t)});
  if (elapsed_ >= duration_) {
    done_ = true;
    return false;
  }
  return true;
}

TweenSystem& TweenSystem::Of(Engine& engine) { return engine.System<TweenSystem>(); }

TweenPtr TweenSystem::Add(TweenPtr t) {
  t->self_ = t;
  tweens_.push_back(t);
  return t;
}

void TweenSystem::Tick(Micros gameDt, Micros realDt) {
  // Callbacks may start tweens (the next stage of an animation): they join after this pass and
  // begin moving in the next frame.
  auto current = std::move(tweens_);
  tweens_.clear();
  std::vector<TweenPtr> finished;
  for (auto& t : current) {
    // Unfinished tweens go back into the list. Of the rest, only those that reached their end with
    // a living object get a callback; the others are dropped here.
    if (t->Step(gameDt, realDt)) tweens_.push_back(t);
    else if (t->done_ && !t->cancelled_ && t->target_.get()) finished.push_back(t);
  }
  for (auto& t : finished)
    if (t->onComplete_) {
      // Moved out before the call, so the running function stays alive even if it sets a new
      // callback on the same tween.
      auto fn = std::move(t->onComplete_);
      fn();
    }
}

// Only marks the tweens, which leaves the list intact; the next Tick removes them.
void TweenSystem::Cancel(GameObject* target) {
  for (auto& t : tweens_)
    if (t->target_.get() == target) t->Cancel();
}

void TweenSystem::Cancel(GameObject* target, TweenProperty property) {
  for (auto& t : tweens_)
    if (t->target_.get() == target && t->property_ == property) t->Cancel();
}

// The pointer is borrowed from the list and should not be kept beyond the current frame. Cancelled
// tweens are passed over even while still listed.
Tween* TweenSystem::Find(GameObject* target, TweenProperty property) const {
  for (auto& t : tweens_)
    if (!t->isDone() && t->target_.get() == target && t->property_ == property) return t.get();
  return nullptr;
}

namespace Tweens {
namespace {
TweenPtr Make(GameObject* o, TweenProperty p, Vec2 to, double seconds) {
  auto& sys = TweenSystem::Of(Engine::Get());
  // A new tween of a property replaces the running one instead of fighting it.
  sys.Cancel(o, p);
  // The start value is read now, so a replaced tween is taken over where it stands, without a
  // jump.
  return sys.Add(std::make_shared<Tween>(o, p, GetProperty(o, p), to, SecondsToMicros(seconds)));
}
}  // namespace

TweenPtr ScaleTo(GameObject* o, Vec2 to, double seconds) { return Make(o, TweenProperty::Scale, to, seconds); }
TweenPtr RotateTo(GameObject* o, float degrees, double seconds) {
  return Make(o, TweenProperty::Rotation, {degrees, 0}, seconds);
}
TweenPtr RotateBy(GameObject* o, float degrees, double seconds) {
  // Turns add up: a turn started while another runs goes on from where that one will end.
  float base = o->rect.rotation;
  // Has to come before Make, which cancels the running tween and so hides it from Find. With a
  // turn from 0 to 90 now at 30, another 90 aims at 180 and starts from 30; based on the current
  // angle it would stop at 120.
  if (auto* running = TweenSystem::Of(Engine::Get()).Find(o, TweenProperty::Rotation)) base = running->endValue().x;
  return Make(o, TweenProperty::Rotation, {base + degrees, 0}, seconds);
}
TweenPtr FadeTo(GameObject* o, float alpha, double seconds) {
  return Make(o, TweenProperty::Alpha, {alpha, 0}, seconds);
}
TweenPtr MoveTo(GameObject* o, Vec2 position, double seconds) {
  return Make(o, TweenProperty::Position, position, seconds);
}
}  // namespace Tweens

}  // namespace platform
