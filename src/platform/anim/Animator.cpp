/*
 * Plays one clip at a time on an object. SetTrigger finds the clip, records the start values and
 * applies time 0; after that AnimatorSystem calls Advance each frame, which moves the tracks,
 * fires the events that came due and ends the clip. Event handlers may start or stop clips on the
 * same animator, so the code compares playing_ with the clip it began with after firing events.
 * startValues_ runs parallel to the tracks of the playing clip.
 */
#include "platform/anim/Animator.h"

#include <algorithm>

#include "platform/core/Diag.h"
#include "platform/core/Engine.h"
#include "platform/ui/CanvasGroup.h"

namespace platform {

// The latest end of a track or event. An event at -1 adds nothing, since len starts at 0; it takes
// its time from the result.
float AnimationClip::Length() const {
  float len = 0;
  for (auto& t : tracks) len = std::max(len, t.start + t.duration);
  for (auto& e : events) len = std::max(len, e.time);
  return len;
}

void Animator::AddClip(AnimationClip clip) {
  std::string name = clip.name;
  auto it = std::find_if(clips_.begin(), clips_.end(), [&](auto& c) { return c.name == name; });
  // Looked up before the list changes, while playing_ still points to a valid clip.
  bool wasPlaying = playing_ && playing_->name == name;
  if (it != clips_.end()) *it = std::move(clip);
  else {
    // Pointers into the list move when it grows; keep the playing clip by name.
    clips_.push_back(std::move(clip));
  }
  if (playing_) playing_ = this->clip(wasPlaying ? name : current_);
}

const AnimationClip* Animator::clip(std::string_view name) const {
  for (auto& c : clips_)
    if (c.name == name) return &c;
  return nullptr;
}

void Animator::AddEvent(std::string_view clipName, float time, std::string operation) {
  for (auto& c : clips_)
    if (c.name == clipName) {
      c.events.push_back({time, std::move(operation)});
      return;
    }
  diag::Error("Animator: no clip named " + std::string(clipName));
}

bool Animator::SetTrigger(std::string_view trigger) {
  std::string name(trigger);
  if (auto it = triggers_.find(name); it != triggers_.end()) name = it->second;
  const AnimationClip* c = clip(name);
  if (!c) {
    diag::Error("Animator on " + gameObject()->Path() + ": no clip for trigger " + std::string(trigger));
    return false;
  }
  // A new clip replaces the playing one where it stands; its events are not fired.
  playing_ = c;
  current_ = c->name;
  elapsed_ = 0;
  lastTime_ = 0;
  if (c->activateAtStart) gameObject()->SetActive(true);
  startValues_.clear();
  // Read before Sample(0) below changes the properties, so a track with fromCurrent starts from
  // where the object stands now.
  for (auto& t : c->tracks) startValues_.push_back(t.fromCurrent ? GetProperty(gameObject(), t.property) : t.from);
  Sample(0);
  // The range starts at -1 so that events at time 0 are included. End events fire here only for a
  // clip of zero length, which is already over.
  FireEvents(-1, 0, c->Length() <= 0);
  if (playing_ == c && c->Length() <= 0) {
    playing_ = nullptr;
    if (c->deactivateAtEnd) gameObject()->SetActive(false);
    return true;
  }
  AnimatorSystem::Of(Engine::Get()).Play(this);
  return true;
}

void Animator::Stop() { playing_ = nullptr; }

void Animator::Finish() {
  if (!playing_) return;
  // Both clocks get the full length, so useRealTime does not matter, and the extra microsecond
  // keeps rounding from leaving the clip just short of its end. Advance cuts the excess.
  Advance(SecondsToMicros(playing_->Length()) + 1, SecondsToMicros(playing_->Length()) + 1);
}

void Animator::Sample(float t) {
  if (!playing_) return;
  for (size_t i = 0; i < playing_->tracks.size(); ++i) {
    const auto& tr = playing_->tracks[i];
    // A track that has not started leaves its property alone, so an earlier track of the same
    // property can still hold it.
    if (t < tr.start) continue;
    float k = tr.duration <= 0 ? 1.f : Clamp01((t - tr.start) / tr.duration);
    Vec2 from = startValues_[i];
    SetProperty(gameObject(), tr.property, {Lerp(from.x, tr.to.x, k), Lerp(from.y, tr.to.y, k)});
  }
}

// Fires events later than from and up to and including to, so one on a frame boundary fires once:
// with frames 0 to 0.1 and 0.1 to 0.2, an event at 0.1 belongs to the first. The loop stops as
// soon as a handler replaces or stops the clip.
void Animator::FireEvents(float from, float to, bool includeEnd) {
  const AnimationClip* c = playing_;
  float len = c->Length();
  for (size_t i = 0; i < c->events.size() && playing_ == c; ++i) {
    float at = c->events[i].time < 0 ? len : c->events[i].time;
    bool due = (at > from && at <= to) || (at == 0 && from < 0);
    if (at >= len && !includeEnd) due = false;
    if (!due) continue;
    // Copied because the handler may add events to this clip, which can move the stored strings.
    std::string op = c->events[i].operation;
    if (gameObject()->SendMessage(op) == 0)
      diag::Error("animation event " + op + " on " + gameObject()->Path() + " has no receiver");
  }
}

void Animator::Advance(Micros gameDt, Micros realDt) {
  const AnimationClip* c = playing_;
  if (!c) return;
  elapsed_ += useRealTime ? realDt : gameDt;
  float len = c->Length();
  float t = std::min(float(MicrosToSeconds(elapsed_)), len);
  Sample(t);
  bool ended = t >= len;
  float from = lastTime_;
  // Stored before the events fire: a handler that triggers a new clip resets lastTime_ to 0, and a
  // later write would spoil that.
  lastTime_ = t;
  FireEvents(from, t, ended);
  // If an end event started another clip, that clip must go on, and this one must not deactivate
  // the object under it.
  if (ended && playing_ == c) {
    playing_ = nullptr;
    if (c->deactivateAtEnd) gameObject()->SetActive(false);
  }
}

AnimationClip Animator::ShowClip(float seconds) {
  AnimationClip c;
  c.name = "show";
  c.activateAtStart = true;
  c.tracks.push_back({TweenProperty::Scale, 0, seconds, {0.8f, 0.8f}, {1, 1}, false});
  c.tracks.push_back({TweenProperty::Alpha, 0, seconds, {0, 0}, {1, 0}, false});
  return c;
}

AnimationClip Animator::HideClip(float seconds) {
  AnimationClip c;
  c.name = "hide";
  c.deactivateAtEnd = true;
  // The true at the end makes both tracks start from the current value, so the first pair is
  // unused. A window hidden while its show clip is at alpha 0.5 fades from 0.5 and does not jump
  // to 1.
  c.tracks.push_back({TweenProperty::Scale, 0, seconds, {1, 1}, {0.8f, 0.8f}, true});
  c.tracks.push_back({TweenProperty::Alpha, 0, seconds, {1, 0}, {0, 0}, true});
  return c;
}

void Animator::AddWindowClips(float seconds) {
  // Fading a window fades all of it, so it needs a group.
  if (!gameObject()->GetComponent<CanvasGroup>()) gameObject()->AddComponent<CanvasGroup>();
  AddClip(ShowClip(seconds));
  AddClip(HideClip(seconds));
}

AnimatorSystem& AnimatorSystem::Of(Engine& engine) { return engine.System<AnimatorSystem>(); }

void AnimatorSystem::Play(Animator* a) {
  // A second entry would advance the animator twice per frame.
  for (auto& r : playing_)
    if (r.get() == a) return;
  playing_.push_back(Ref<Component>(a));
}

void AnimatorSystem::Tick(Micros gameDt, Micros realDt) {
  // Works on a copy because event handlers may start other animators, which adds to playing_.
  // Those get their first Advance in the next frame.
  auto current = playing_;
  for (auto& r : current)
    if (auto* a = static_cast<Animator*>(r.get())) a->Advance(gameDt, realDt);
  std::erase_if(playing_, [](const Ref<Component>& r) {
    auto* a = static_cast<Animator*>(r.get());
    return !a || !a->isPlaying();
  });
}

}  // namespace platform
