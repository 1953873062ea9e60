#include "economy/Catalogue.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace economy {

bool ParseCatalogue(std::string_view text, Catalogue& out, std::string& error) {
  using nlohmann::json;
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object() || !root.contains("avatars") || !root["avatars"].is_array()) {
    error = "the design catalogue is not an object with an \"avatars\" list";
    return false;
  }
  Catalogue read;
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
    av.sprite = DesignPicturePath(av.id);
    if (read.byId.count(av.id)) {
      error = "design " + std::to_string(av.id) + " appears twice";
      return false;
    }
    read.byId[av.id] = read.avatars.size();
    read.avatars.push_back(std::move(av));
  }
  if (!read.byId.count(1) || !read.byId.count(kCatalogueFallbackDesign)) {
    error = "the design catalogue lacks design 1 or 2";
    return false;
  }
  if (root.contains("prices") && root["prices"].is_object())
    for (auto it = root["prices"].begin(); it != root["prices"].end(); ++it)
      if (it.value().is_number_integer()) read.prices[std::atoi(it.key().c_str())] = it.value().get<int>();
  if (root.contains("starterDesigns") && root["starterDesigns"].is_array())
    for (const auto& s : root["starterDesigns"])
      if (s.is_number_integer()) read.starterDesigns.push_back(s.get<int>());
  out = std::move(read);
  return true;
}

}  // namespace economy
