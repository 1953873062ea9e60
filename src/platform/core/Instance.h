#pragma once

namespace platform {

// The one object of a manager or screen, reachable as `T::instance`.
//
//   class SoundManager : public Component, public Instance<SoundManager> { ... };
//
// An object becomes the instance with ClaimInstance(), called at the moment the object counts as
// created (its constructor, or Awake for a component that a scene builder wakes later). A newer
// object that claims replaces an older one. It stops being the instance with ReleaseInstance()
// (for components that give it up in OnDestroy, before they are freed) and, at the latest, when
// it is destroyed; an object that was replaced never clears its successor. A copy (Instantiate)
// is not the instance until it claims.
template <class T>
class Instance {
 public:
  static inline T* instance = nullptr;

 protected:
  Instance() = default;
  Instance(const Instance&) {}
  Instance& operator=(const Instance&) { return *this; }
  ~Instance() { ReleaseInstance(); }

  void ClaimInstance() {
    self_ = static_cast<T*>(this);
    instance = self_;
  }
  void ReleaseInstance() {
    if (self_ != nullptr && instance == self_) instance = nullptr;
  }

 private:
  // Kept so that the destructor compares pointers without casting a half-destroyed object.
  T* self_ = nullptr;
};

}  // namespace platform
