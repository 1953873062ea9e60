/*
 * Publishes the city manager through a static instance, reports its current choices to the state
 * registry, and looks up cities and picture folders by id.
 */
#include "lobby/CityManager.h"

#include "platform/app/StateRegistry.h"

namespace lobby {

CityManager* CityManager::instance = nullptr;

CityManager::~CityManager() {
  // Only the current instance clears the pointer and the registry entry, so an older manager
  // destroyed late leaves its successor's in place.
  if (instance == this) {
    instance = nullptr;
    platform::StateRegistry::Get().Unregister("cities");
  }
}

void CityManager::Awake() {
  instance = this;
  platform::StateRegistry::Get().Register("cities", [] {
    nlohmann::json j = nlohmann::json::object();
    // Reads through `instance` at call time, so the callback holds no pointer to a destroyed
    // manager.
    if (auto* c = CityManager::instance) j = {{"currentMap", c->currentMap}, {"currentDifficulty", c->currentDifficulty}};
    return j;
  });
}

std::optional<backend::City> CityManager::GetCity(const std::string& id) const {
  for (const auto& c : cities)
    if (c.CityId == id) return c;
  return std::nullopt;
}

const char* CityManager::PictureFolder(const std::string& id) {
  if (id == "2") return "Hormoz";
  if (id == "3") return "Esfehan";
  if (id == "4") return "Rasht";
  return "Shiraz";
}

}  // namespace lobby
