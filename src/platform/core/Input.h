#pragma once
// Touches and the mouse reach widgets through the hit test; the back key (Escape) and the
// keyboard are per-frame states and events. Input that arrives between frames (window events,
// the automation channel) counts for the next frame.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

union SDL_Event;

namespace platform {

class Engine;

struct PointerEvent {
  Vec2 position;
  Vec2 pressPosition;
  Vec2 delta;          // movement since the last event (drags), wheel amount (scroll)
  GameObject* pressTarget = nullptr;
};

class Input {
 public:
  explicit Input(Engine& engine) : engine_(engine) {}

  // Latches what arrived since the last frame; called at the start of every frame.
  void BeginFrame();
  void HandleSdlEvent(const SDL_Event& ev);

  // Pointer in logical coordinates. A press and release at the same place is a tap.
  void PointerDown(Vec2 p);
  void PointerMove(Vec2 p);
  void PointerUp(Vec2 p);
  void Scroll(Vec2 at, Vec2 amount);
  void PressBack();
  void TypeText(const std::string& utf8);
  void PressKey(int sdlKeycode);

  // True in the frame after the back key went down.
  bool GetBackKeyDown() const { return backThisFrame_; }
  // Called when the back key goes down; returns an id for RemoveBackListener.
  int AddBackListener(std::function<void()> fn);
  void RemoveBackListener(int id);

  // A touch that ended in this frame (where it ended), for screens that hit-test releases.
  bool GetPointerUp(Vec2* where = nullptr) const;
  bool pointerHeld() const { return held_; }
  Vec2 pointerPosition() const { return position_; }

  // Keyboard focus: the InputField being typed into.
  void SetFocus(Component* c);
  Component* focus() const { return focus_.get(); }

  // While positive, touches are swallowed (screen transitions).
  int blockCount = 0;

  // Wheel (and touchpad) scroll turns into drag-like steps of this many pixels per notch.
  float wheelStep = 40;

 private:
  Component* FindHandler(GameObject* from, bool (*test)(Component*, PointerEvent&), PointerEvent& ev);
  Engine& engine_;
  bool backPending_ = false, backThisFrame_ = false;
  bool upPending_ = false, upThisFrame_ = false;
  Vec2 upPendingAt_, upAt_;
  bool held_ = false;
  bool dragging_ = false;
  Vec2 position_, pressPosition_;
  Ref<Component> pressHandler_;
  Ref<Component> dragHandler_;
  Ref<GameObject> pressObject_;
  Ref<Component> focus_;
  struct Listener { int id; std::function<void()> fn; };
  std::vector<Listener> backListeners_;
  int nextListener_ = 1;
  bool mouseFromTouch_ = false;
};

}  // namespace platform
