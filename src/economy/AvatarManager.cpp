#include "economy/AvatarManager.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "backend/BackendLog.h"
#include "platform/core/Engine.h"
#include "platform/render/Pictures.h"

namespace economy {

AvatarManager* AvatarManager::instance = nullptr;

AvatarManager::AvatarManager() { instance = this; }
AvatarManager::~AvatarManager() {
  if (instance == this) instance = nullptr;
}

void AvatarManager::Awake() {
  instance = this;
  std::string error;
  std::string path = platform::Engine::Get().pictures().directory() + "/avatars.json";
  if (!LoadCatalogue(path, error)) backend::LogError(error + "; every design shows design 2's picture");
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

bool AvatarManager::LoadCatalogueText(const std::string& text, std::string& error) {
  using nlohmann::json;
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object() || !root.contains("avatars") || !root["avatars"].is_array()) {
    error = "the design catalogue is not an object with an \"avatars\" list";
    return false;
  }
  std::vector<Avatar> list;
  std::map<int, size_t> index;
  for (const auto& a : root["avatars"]) {
    if (!a.is_object() || !a.contains("id") || !a["id"].is_number_integer()) {
      error = "a design without a whole-number id";
      return false;
    }
    Avatar av;
    av.id = a["id"].get<int>();
    if (a.contains("name") && a["name"].is_string()) av.name = a["name"].get<std::string>();
    int rarity = a.value("rarity", 0);
    if (rarity < Common || rarity > Legendary) {
      error = "design " + std::to_string(av.id) + " has an unknown rarity " + std::to_string(rarity);
      return false;
    }
    av.rarity = static_cast<Rarity>(rarity);
    av.onlyUnlockable = a.value("onlyUnlockable", false);
    av.sprite = PicturePath(av.id);
    if (index.count(av.id)) {
      error = "design " + std::to_string(av.id) + " appears twice";
      return false;
    }
    index[av.id] = list.size();
    list.push_back(std::move(av));
  }
  if (!index.count(1) || !index.count(kFallbackDesign)) {
    error = "the design catalogue lacks design 1 or 2";
    return false;
  }
  std::map<int, int> priceTable;
  if (root.contains("prices") && root["prices"].is_object())
    for (auto it = root["prices"].begin(); it != root["prices"].end(); ++it)
      if (it.value().is_number_integer()) priceTable[std::atoi(it.key().c_str())] = it.value().get<int>();
  std::vector<int> starters;
  if (root.contains("starterDesigns") && root["starterDesigns"].is_array())
    for (const auto& s : root["starterDesigns"])
      if (s.is_number_integer()) starters.push_back(s.get<int>());
  avatars = std::move(list);
  byId = std::move(index);
  prices = std::move(priceTable);
  starterDesigns = std::move(starters);
  return true;
}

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
  backend::LogLine(std::to_string(avatars.size()));
  return avatars;
}

int AvatarManager::PriceOf(Rarity rarity) const {
  auto it = prices.find(rarity);
  return it == prices.end() ? 0 : it->second;
}

}  // namespace economy
