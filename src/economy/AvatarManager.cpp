/*
 * Loads the design catalogue from JSON and answers lookups by design number and rarity. Awake
 * builds the path and hands it to LoadCatalogue, which reads the whole file and passes its text to
 * LoadCatalogueText. Lookups go through byId to a position in avatars, and unknown keys get
 * defaults instead of errors.
 */
#include "economy/AvatarManager.h"

#include <fstream>
#include <sstream>

#include "economy/Catalogue.h"
#include "platform/core/Engine.h"
#include "platform/render/Pictures.h"
#include "platform/system/Log.h"

namespace economy {

AvatarManager::AvatarManager() { ClaimInstance(); }
AvatarManager::~AvatarManager() {
  ReleaseInstance();
}

void AvatarManager::Awake() {
  ClaimInstance();
  std::string error;
  std::string path = platform::Engine::Get().pictures().directory() + "/avatars.json";
  if (!LoadCatalogue(path, error)) platform::Log::Error(error + "; every design shows design 2's picture");
}

bool AvatarManager::LoadCatalogue(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open the design catalogue " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return LoadCatalogueText(text.str(), error);
}

// Parses into a local Catalogue first, so a refused text leaves the members untouched. byId holds
// positions in avatars, so the two must be replaced together.
bool AvatarManager::LoadCatalogueText(const std::string& text, std::string& error) {
  Catalogue read;
  if (!ParseCatalogue(text, read, error)) return false;
  avatars = std::move(read.avatars);
  byId = std::move(read.byId);
  prices = std::move(read.prices);
  starterDesigns = std::move(read.starterDesigns);
  return true;
}

// The fallback path is built from the number alone, so it works even with an empty catalogue.
std::string AvatarManager::GetSprite(int id) const {
  auto it = byId.find(id);
  if (it == byId.end()) return PicturePath(kFallbackDesign);
  return avatars[it->second].sprite;
}

Rarity AvatarManager::GetRarity(int id) const {
  auto it = byId.find(id);
  return it == byId.end() ? Common : avatars[it->second].rarity;
}

std::optional<Avatar> AvatarManager::GetAvatar(int id) const {
  auto it = byId.find(id);
  if (it == byId.end()) return std::nullopt;
  return avatars[it->second];
}

std::vector<Avatar> AvatarManager::GetAllAvatars() const {
  platform::Log::Line(std::to_string(avatars.size()));
  return avatars;
}

// A rarity with no listed price gives 0, the same as a listed price of 0.
int AvatarManager::PriceOf(Rarity rarity) const {
  auto it = prices.find(rarity);
  return it == prices.end() ? 0 : it->second;
}

}  // namespace economy
