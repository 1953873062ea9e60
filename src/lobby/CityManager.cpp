#include "lobby/CityManager.h"

namespace lobby {

CityManager* CityManager::instance = nullptr;

std::optional<backend::City> CityManager::GetCity(const std::string& id) const {
  for (const backend::City& c : cities)
    if (c.CityId == id) return c;
  return std::nullopt;
}

}  // namespace lobby
