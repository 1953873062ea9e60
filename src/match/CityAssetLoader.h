#pragma once
// Dresses the match board in the pictures of the chosen city.
#include <string>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/ui/Image.h"

namespace match {

class CityAssetLoader : public platform::Component {
 public:
  platform::Image* mainBackground = nullptr;
  platform::Image* boardBack = nullptr;
  std::vector<platform::Image*> boardQuarters, holes, arrows;
  // The anticlockwise controls show the mirrored arrow of the same set.
  std::vector<platform::Image*> arrowsAnticlockwise;
  platform::PicturePtr board, back, quart, hole, arrow, arrowAnticlockwise;
  // The folder the pictures came from, empty while the scene keeps its own.
  std::string loadedFolder;

  void Start() override;
  void SetTextures();
};

}  // namespace match
