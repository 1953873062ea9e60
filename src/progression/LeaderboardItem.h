#pragma once
// One row of a ranking: place, name, score and design.
#include <string>

#include "platform/core/GameObject.h"

namespace platform {
class Image;
class Text;
}  // namespace platform

namespace progression {

class LeaderboardItem : public platform::Component {
 public:
  platform::Text* rankText = nullptr;
  platform::Text* nameText = nullptr;
  platform::Text* scoreText = nullptr;
  platform::Image* avatarImage = nullptr;

  // The podium places and a player in the top three show their place by their look: the rank
  // is written only when it is 0 or less or above 3.
  void Initialize(int rank, const std::string& name, int score, int avatarID);
  static std::string RankText(int rank);

  void RemapReferences(const platform::CloneMap& map) override;
};

}  // namespace progression
