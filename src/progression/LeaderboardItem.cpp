/*
 * Fills a ranking row's labels and picture from plain values, skipping each part that is not set,
 * and swaps the row's pointers through a clone map so that a copied row can write to its own
 * parts.
 */
#include "progression/LeaderboardItem.h"

#include "economy/AvatarManager.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "progression/ScreenLayout.h"

namespace progression {

std::string LeaderboardItem::RankText(int rank) { return rank <= 0 || rank > 3 ? std::to_string(rank) : std::string(); }

void LeaderboardItem::Initialize(int rank, const std::string& name, int score, int avatarID) {
  if (rankText) rankText->SetText(RankText(rank));
  // A name may be wider than its box, so it is shortened to fit.
  SetFittedText(nameText, name);
  if (scoreText) scoreText->SetText(std::to_string(score));
  if (avatarImage && economy::AvatarManager::instance)
    avatarImage->SetSprite(economy::AvatarManager::instance->GetSprite(avatarID));
}

void LeaderboardItem::RemapReferences(const platform::CloneMap& map) {
  rankText = map.Map(rankText);
  nameText = map.Map(nameText);
  scoreText = map.Map(scoreText);
  avatarImage = map.Map(avatarImage);
}

}  // namespace progression
