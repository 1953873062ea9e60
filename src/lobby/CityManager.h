#pragma once
// The cities of online play as the back end delivers them, the city chosen for the next match
// and the difficulty of a local match against the computer.
#include <optional>
#include <string>
#include <vector>

#include "backend/Records.h"
#include "platform/core/GameObject.h"

namespace lobby {

class CityManager : public platform::Component {
 public:
  static CityManager* instance;

  std::vector<backend::City> cities;
  std::string currentMap = "4";
  int currentDifficulty = 1;

  void Awake() override { instance = this; }
  void OnDestroy() override {
    if (instance == this) instance = nullptr;
  }

  void SetCities(std::vector<backend::City> list) { cities = std::move(list); }
  std::optional<backend::City> GetCity(const std::string& id) const;
};

}  // namespace lobby
