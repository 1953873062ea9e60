#pragma once
// What the automation channel's "state" request reports: each subsystem registers a provider
// that returns a JSON object; the members of every provider's object are merged into the reply
// (keys are the fields' own names: userID, currencyCount, playerTurn, …).
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace platform {

class StateRegistry {
 public:
  using Provider = std::function<nlohmann::json()>;
  static StateRegistry& Get();
  // Replaces an earlier provider of the same name. Returns the name for Unregister.
  void Register(std::string name, Provider provider);
  void Unregister(const std::string& name);
  nlohmann::json Collect() const;
  bool Has(const std::string& name) const;

 private:
  std::vector<std::pair<std::string, Provider>> providers_;
};

}  // namespace platform
