/*
 * Keeps named callbacks in registration order and, on request, calls them all and merges their
 * results into one JSON object.
 */
#include "platform/app/StateRegistry.h"

#include <algorithm>

namespace platform {

StateRegistry& StateRegistry::Get() {
  static StateRegistry registry;
  return registry;
}

void StateRegistry::Register(std::string name, Provider provider) {
  for (auto& p : providers_)
    if (p.first == name) {
      // The replacement keeps the old position, which matters for merge order.
      p.second = std::move(provider);
      return;
    }
  providers_.emplace_back(std::move(name), std::move(provider));
}

void StateRegistry::Unregister(const std::string& name) {
  std::erase_if(providers_, [&](auto& p) { return p.first == name; });
}

bool StateRegistry::Has(const std::string& name) const {
  return std::any_of(providers_.begin(), providers_.end(), [&](auto& p) { return p.first == name; });
}

nlohmann::json StateRegistry::Collect() const {
  nlohmann::json out = nlohmann::json::object();
  for (auto& [name, fn] : providers_) {
    nlohmann::json part = fn();
    if (part.is_object()) {
      // When two providers return the same key, the later one wins. A result that is not an object
      // goes under the provider's name, and null adds nothing.
      for (auto it = part.begin(); it != part.end(); ++it) out[it.key()] = it.value();
    } else if (!part.is_null()) {
      out[name] = part;
    }
  }
  return out;
}

}  // namespace platform
