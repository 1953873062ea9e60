// Arbitrary bytes as the stored settings file. Reading must never crash or throw; a refused text
// leaves what was held untouched; an accepted one holds exactly the object's members, each a
// whole number that fits an int, and reads back the same once written out again.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/storage/StoredSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::map<std::string, int> held = {{"_MUSIC", 1}, {"_SOUND", 0}};
  std::map<std::string, int> values = held;
  if (!platform::StoredSettings::Parse(text, values)) {
    if (values != held) std::abort();
    return 0;
  }
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object() || doc.size() != values.size()) std::abort();
  nlohmann::json written = nlohmann::json::object();
  for (const auto& [key, value] : values) {
    auto it = doc.find(key);
    if (it == doc.end() || *it != value) std::abort();
    written[key] = value;
  }
  std::string again;
  try {
    again = written.dump();
  } catch (const nlohmann::json::type_error&) {
    return 0;  // a key that is not valid UTF-8 is read, but the game never writes one
  }
  std::map<std::string, int> reread;
  if (!platform::StoredSettings::Parse(again, reread) || reread != values) std::abort();
  return 0;
}
