#pragma once
// The cities of online play as the back end lists them, the city chosen now (which also dresses
// the match board) and the difficulty of a local match against the computer.
#include <optional>
#include <string>
#include <vector>

#include "backend/Records.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace lobby {

class CityManager : public platform::Component, public platform::Instance<CityManager> {
 public:

  std::vector<backend::City> cities;
  // "0" means no city chosen: the match board keeps the pictures it was built with.
  std::string currentMap = "4";
  int currentDifficulty = 1;

  CityManager() = default;
  CityManager(const CityManager&) = delete;
  ~CityManager() override;
  void Awake() override;

  void SetCities(std::vector<backend::City> list) { cities = std::move(list); }
  // The first city of that id, or nothing.
  std::optional<backend::City> GetCity(const std::string& id) const;

  // The picture folder of a city id; every unknown id dresses the board as Shiraz.
  static const char* PictureFolder(const std::string& id);
};

}  // namespace lobby
