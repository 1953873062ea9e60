/*
 * Looks up cities by id, maps an id to its picture folder, and reports the chosen map and
 * difficulty to the state registry.
 */
#include "lobby/CityManager.h"

#include "platform/app/StateRegistry.h"

namespace lobby {

CityManager::~CityManager() {
  if (instance == this) {
    ReleaseInstance();
    platform::StateRegistry::Get().Unregister("cities");
  }
}

void CityManager::Awake() {
  ClaimInstance();
  platform::StateRegistry::Get().Register("cities", [] {
    nlohmann::json j = nlohmann::json::object();
    // The reader captures nothing and looks the manager up at each call, so it gives an empty
    // object when there is none.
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
