#include "economy/Catalogue.h"

#include <charconv>
#include <climits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace economy {
namespace {
using nlohmann::json;

// A JSON whole number that fits an int; none for anything else (a fraction, a text, a number
// that would wrap), so no value is silently turned into another.
std::optional<int> WholeInt(const json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(INT_MAX)) return static_cast<int>(n);
  } else if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n >= INT_MIN && n <= INT_MAX) return static_cast<int>(n);
  }
  return std::nullopt;
}

// A short description of a value for an error text. Never serialises it: a value nested a
// million levels deep would take the stack with it, and a long one would flood the log.
std::string Describe(const json& v) {
  switch (v.type()) {
    case json::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case json::value_t::number_float: return "a fraction or a number out of range";
    case json::value_t::string: return "a text";
    case json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case json::value_t::null: return "null";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    default: return "a value of another kind";
  }
}

// A price key is the rarity's number written out, nothing before or after it.
std::optional<int> RarityKey(const std::string& key) {
  int n = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
  if (ec != std::errc() || end != key.data() + key.size() || key.empty() || n < Common || n > Legendary)
    return std::nullopt;
  return n;
}
}  // namespace

bool ParseCatalogue(std::string_view text, Catalogue& out, std::string& error) {
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object() || !root.contains("avatars") || !root["avatars"].is_array()) {
    error = "the design catalogue is not an object with an \"avatars\" list";
    return false;
  }
  Catalogue read;
  for (const auto& a : root["avatars"]) {
    std::optional<int> id = a.is_object() && a.contains("id") ? WholeInt(a["id"]) : std::nullopt;
    if (!id) {
      error = "a design without a whole-number id";
      return false;
    }
    Avatar av;
    av.id = *id;
    if (a.contains("name") && a["name"].is_string()) av.name = a["name"].get<std::string>();
    if (a.contains("rarity")) {
      std::optional<int> rarity = WholeInt(a["rarity"]);
      if (!rarity || *rarity < Common || *rarity > Legendary) {
        error = "design " + std::to_string(av.id) + " has an unknown rarity (" + Describe(a["rarity"]) + ")";
        return false;
      }
      av.rarity = static_cast<Rarity>(*rarity);
    }
    if (a.contains("onlyUnlockable")) {
      if (!a["onlyUnlockable"].is_boolean()) {
        error = "design " + std::to_string(av.id) + " has an \"onlyUnlockable\" that is not true or false";
        return false;
      }
      av.onlyUnlockable = a["onlyUnlockable"].get<bool>();
    }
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
  // Prices and starter designs keep what they can use and pass over the rest; a key such as
  // "4294967296" or "x" must not land on Common, nor a number too large for an int on another.
  if (root.contains("prices") && root["prices"].is_object())
    for (auto it = root["prices"].begin(); it != root["prices"].end(); ++it) {
      std::optional<int> rarity = RarityKey(it.key());
      std::optional<int> price = WholeInt(it.value());
      if (rarity && price) read.prices[*rarity] = *price;
    }
  if (root.contains("starterDesigns") && root["starterDesigns"].is_array())
    for (const auto& s : root["starterDesigns"])
      if (std::optional<int> id = WholeInt(s)) read.starterDesigns.push_back(*id);
  out = std::move(read);
  return true;
}

}  // namespace economy
