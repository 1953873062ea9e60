/*
 * Places entries of the menu strip in fixed-width slots measured from either end, and gives each
 * the sprite of its design.
 */
#include "progression/StartBallContainer.h"

#include "economy/AvatarManager.h"
#include "platform/ui/Image.h"

namespace progression {

void PlaceSlot(platform::GameObject* slot, float pos, bool fromRight) {
  auto& r = slot->rect;
  // Anchors and pivot share one edge, so pos 400 from the right becomes x = -400.
  r.anchorMin = r.anchorMax = fromRight ? platform::Vec2{1, 0.5f} : platform::Vec2{0, 0.5f};
  r.pivot = r.anchorMin;
  r.position = {fromRight ? -pos : pos, 0};
  r.size.x = StartBallContainer::kSlotWidth;
}

// Points a clone at its own image instead of the template's.
void StartBallContainer::RemapReferences(const platform::CloneMap& map) { ballImage = map.Map(ballImage); }

void StartBallContainer::Initialize(int designNumber, float pos, bool fromRight) {
  index = designNumber;
  if (ballImage && economy::AvatarManager::instance)
    ballImage->SetSprite(economy::AvatarManager::instance->GetSprite(designNumber));
  PlaceSlot(gameObject(), pos, fromRight);
}

}  // namespace progression
