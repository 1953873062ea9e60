#pragma once
// A placed marble: the colour's collar (the template's own picture) with the design on top.
#include <string>

#include "platform/core/GameObject.h"
#include "platform/ui/Image.h"

namespace match {

class MarbleInGame : public platform::Component {
 public:
  platform::Image* avatarImage = nullptr;
  std::string avatarSprite;  // the design picture's resource path

  void SetAvatarImage(const std::string& sprite) {
    avatarSprite = sprite;
    if (avatarImage) avatarImage->SetSprite(sprite);
  }
  void RemapReferences(const platform::CloneMap& map) override { avatarImage = map.Map(avatarImage); }
};

// A short-lived or lasting picture effect: grows and fades between two states, then either stays
// or removes itself. The dust of a placement, the ring of the last placement and the glow of a
// winning hole are three settings of it.
class MatchEffect : public platform::Component {
 public:
  float duration = 0.4f;
  float fromScale = 0.4f, toScale = 1.2f;
  float fromAlpha = 1.0f, toAlpha = 0.0f;
  float lifetime = -1;  // seconds until the effect removes itself; negative = stays
  // Once grown, pulses gently around its final scale (the winning holes).
  bool pulse = false;

  void Start() override;

 private:
  platform::Routine LifeRoutine();
};

}  // namespace match
