#pragma once
// The marble-design catalogue: design numbers to names, rarities and pictures. Built from the
// committed catalogue file; pictures are resources named "Avatars/avatar" + number.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "economy/Avatar.h"
#include "economy/Catalogue.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace economy {

class AvatarManager : public platform::Component, public platform::Instance<AvatarManager> {
 public:
  static constexpr int kFallbackDesign = kCatalogueFallbackDesign;

  AvatarManager();
  ~AvatarManager() override;

  // In a scene: reads avatars.json from the build's resources.
  void Awake() override;
  AvatarManager(const AvatarManager&) = delete;
  AvatarManager& operator=(const AvatarManager&) = delete;

  // Reads the catalogue (assets/avatars.json's shape). False with a reason when it cannot; the
  // catalogue is then left as it was.
  bool LoadCatalogue(const std::string& path, std::string& error);
  bool LoadCatalogueText(const std::string& json, std::string& error);

  // The picture of design `id`, or design 2's when there is no such design.
  std::string GetSprite(int id) const;
  // The rarity of an existing design; Common for a number the catalogue does not know.
  Rarity GetRarity(int id) const;
  std::optional<Avatar> GetAvatar(int id) const;
  // Every design in catalogue order; the count is logged.
  std::vector<Avatar> GetAllAvatars() const;

  // Prices by rarity and the designs of a new player, from the same catalogue.
  int PriceOf(Rarity rarity) const;
  const std::vector<int>& StarterDesigns() const { return starterDesigns; }

  static std::string PicturePath(int id) { return DesignPicturePath(id); }

 private:
  std::vector<Avatar> avatars;  // catalogue order
  std::map<int, size_t> byId;
  std::map<int, int> prices;
  std::vector<int> starterDesigns;
};

}  // namespace economy
