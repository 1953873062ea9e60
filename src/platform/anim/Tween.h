#pragma once
// Tweens: scale, turn about the screen normal, fade (and move) an object linearly over a time,
// then call back. They run in game time after the routines of each frame; a tween whose object
// is destroyed ends silently.
//
//   Tweens::ScaleTo(board, {1.2f, 1.2f}, 0.1)->OnComplete([this] { RotateAnimation(); });
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/FrameSystem.h"
#include "platform/core/GameObject.h"

namespace platform {

enum class TweenProperty { Scale, Rotation, Alpha, Position };

// What fading changes: the object's CanvasGroup when it has one, else its first Graphic's colour.
float GetAlpha(GameObject* o);
void SetAlpha(GameObject* o, float a);
// Reads and writes one animated property; Rotation and Alpha use x only.
Vec2 GetProperty(GameObject* o, TweenProperty p);
void SetProperty(GameObject* o, TweenProperty p, Vec2 v);

class Tween {
 public:
  Tween(GameObject* target, TweenProperty property, Vec2 from, Vec2 to, Micros duration)
      : target_(target), property_(property), from_(from), to_(to), duration_(duration) {}

  std::shared_ptr<Tween> OnComplete(std::function<void()> fn);
  Tween& SetRealTime(bool on) { realTime_ = on; return *this; }
  void Cancel() { cancelled_ = true; }
  bool isDone() const { return done_ || cancelled_; }
  float progress() const { return duration_ <= 0 ? 1.f : Clamp01(float(double(elapsed_) / double(duration_))); }
  GameObject* target() const { return target_.get(); }
  TweenProperty property() const { return property_; }
  Vec2 endValue() const { return to_; }

  // Advances by `dt`; returns false once finished (or its object is gone).
  bool Step(Micros gameDt, Micros realDt);

 private:
  friend class TweenSystem;
  Ref<GameObject> target_;
  TweenProperty property_;
  Vec2 from_, to_;
  Micros duration_, elapsed_ = 0;
  bool realTime_ = false, done_ = false, cancelled_ = false;
  std::function<void()> onComplete_;
  std::weak_ptr<Tween> self_;
};
using TweenPtr = std::shared_ptr<Tween>;

class TweenSystem : public FrameSystem {
 public:
  static constexpr int kTickOrder = 0;  // before the animators
  // The engine's tweens.
  static TweenSystem& Of(Engine& engine);
  TweenPtr Add(TweenPtr t);
  void Tick(Micros gameDt, Micros realDt) override;
  size_t ActiveCount() const { return tweens_.size(); }
  // Ends the tweens of one object (optionally one property) without their callbacks.
  void Cancel(GameObject* target);
  void Cancel(GameObject* target, TweenProperty property);
  // The running tween of that property, if any.
  Tween* Find(GameObject* target, TweenProperty property) const;

 private:
  std::vector<TweenPtr> tweens_;
};

// `co_await Until(tween)` in a routine waits until the tween has ended (or was cancelled).
inline WaitUntil Until(TweenPtr t) { return WaitUntil([t] { return t->isDone(); }); }

namespace Tweens {
TweenPtr ScaleTo(GameObject* o, Vec2 to, double seconds);
TweenPtr RotateTo(GameObject* o, float degrees, double seconds);
// Adds `degrees` to the object's current turn.
TweenPtr RotateBy(GameObject* o, float degrees, double seconds);
TweenPtr FadeTo(GameObject* o, float alpha, double seconds);
TweenPtr MoveTo(GameObject* o, Vec2 position, double seconds);
}  // namespace Tweens

}  // namespace platform
