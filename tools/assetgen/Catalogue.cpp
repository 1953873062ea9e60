/*
 * Turns the design catalogue's JSON text into a list of designs sorted by id, checking each entry
 * before it is kept. The file loader reads the whole file and hands its text to the parser, which
 * stops at the first problem and passes a reason back through the error string. Designs are
 * appended as they pass, so after a failure the output may hold the entries that came before the
 * bad one; use it only when the result is true.
 */
#include "assetgen/Catalogue.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace assetgen {

const std::vector<std::string>& knownPatterns() {
  static const std::vector<std::string> names = {"solid", "stripes", "rings",    "dots",   "swirl",  "star",
                                                 "checker", "waves",  "spiral",  "gem",    "split",  "crescent",
                                                 "zigzag", "petals",  "grid",    "target"};
  return names;
}

bool parseCatalogue(std::string_view json, Catalogue& out, std::string& error) {
  out.designs.clear();
  // With exceptions off, malformed text comes back as a discarded value, so it is reported like
  // the other errors.
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = "catalogue is not a JSON object";
    return false;
  }
  if (!doc.contains("avatars") || !doc["avatars"].is_array()) {
    error = "catalogue has no \"avatars\" list";
    return false;
  }
  std::set<int> seen;
  const auto& patterns = knownPatterns();
  for (const auto& a : doc["avatars"]) {
    Design d;
    if (!a.is_object() || !a.contains("id") || !a["id"].is_number_integer()) {
      error = "a design without an integer \"id\"";
      return false;
    }
    d.id = a["id"].get<int>();
    std::string where = "design " + std::to_string(d.id) + ": ";
    // The sign is tested first, so 0 or a negative id never enters the set. With ids 3, 5, 3 the
    // third insert reports false and the parse fails.
    if (d.id <= 0 || !seen.insert(d.id).second) {
      error = where + "id must be positive and unique";
      return false;
    }
    d.name = a.value("name", std::string());
    if (!a.contains("rarity") || !a["rarity"].is_number_integer()) {
      error = where + "no integer \"rarity\"";
      return false;
    }
    d.rarity = a["rarity"].get<int>();
    if (d.rarity < 0 || d.rarity > 4) {
      error = where + "rarity outside 0-4";
      return false;
    }
    d.onlyUnlockable = a.value("onlyUnlockable", false);
    if (!a.contains("recipe") || !a["recipe"].is_object()) {
      error = where + "no \"recipe\"";
      return false;
    }
    const auto& r = a["recipe"];
    if (!r.contains("pattern") || !r["pattern"].is_string()) {
      error = where + "recipe has no \"pattern\"";
      return false;
    }
    d.pattern = r["pattern"].get<std::string>();
    if (std::find(patterns.begin(), patterns.end(), d.pattern) == patterns.end()) {
      error = where + "unknown pattern \"" + d.pattern + "\"";
      return false;
    }
    // The size check must come before the loop, which reads elements 0 to 2 of a const array
    // without bounds checks.
    if (!r.contains("colors") || !r["colors"].is_array() || r["colors"].size() != 3) {
      error = where + "recipe needs exactly three \"colors\"";
      return false;
    }
    for (size_t i = 0; i < 3; ++i) {
      const auto& c = r["colors"][i];
      if (!c.is_string() || !parseHexColor(c.get<std::string>(), d.colors[i])) {
        error = where + "colour " + std::to_string(i + 1) + " is not \"#rrggbb\"";
        return false;
      }
    }
    out.designs.push_back(std::move(d));
  }
  if (out.designs.empty()) {
    error = "catalogue lists no designs";
    return false;
  }
  std::sort(out.designs.begin(), out.designs.end(), [](const Design& a, const Design& b) { return a.id < b.id; });
  return true;
}

bool loadCatalogue(const std::string& path, Catalogue& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  if (!parseCatalogue(ss.str(), out, error)) {
    // The path goes in front of the parser's reason, giving for example "path: design 7: rarity
    // outside 0-4".
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace assetgen
