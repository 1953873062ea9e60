#include "server/store/Economy.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace korvish::store {

int32_t DrawReward(int32_t prize) {
    float exact = static_cast<float>(prize) * 0.7f;
    float lower = std::floor(exact);
    float diff = exact - lower;
    int32_t down = static_cast<int32_t>(lower);
    if (diff > 0.5f) return down + 1;
    if (diff < 0.5f) return down;
    return (down % 2 == 0) ? down : down + 1;
}

Catalogue Catalogue::FromJson(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::runtime_error("design catalogue is not a JSON object");
    Catalogue c;
    if (!j.contains("prices") || !j["prices"].is_object()) throw std::runtime_error("design catalogue has no prices");
    for (auto& [rarity, price] : j["prices"].items()) {
        if (!price.is_number_integer()) throw std::runtime_error("design catalogue price is not a number");
        c.prices[std::stoi(rarity)] = price.get<int32_t>();
    }
    if (j.contains("starterDesigns"))
        for (auto& s : j["starterDesigns"]) c.starters.push_back(s.get<int32_t>());
    if (!j.contains("avatars") || !j["avatars"].is_array()) throw std::runtime_error("design catalogue has no avatars");
    for (auto& a : j["avatars"]) {
        DesignInfo d;
        d.id = a.at("id").get<int32_t>();
        d.rarity = a.value("rarity", 0);
        d.onlyUnlockable = a.value("onlyUnlockable", false);
        if (a.contains("unlock") && a["unlock"].is_object()) {
            d.unlockCity = a["unlock"].at("city").get<std::string>();
            d.unlockWins = a["unlock"].at("wins").get<int32_t>();
        }
        c.designs[d.id] = d;
    }
    return c;
}

Catalogue Catalogue::FromFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read design catalogue " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        return FromJson(ss.str());
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("design catalogue " + path + ": " + e.what());
    }
}

const DesignInfo* Catalogue::Find(int32_t id) const {
    auto it = designs.find(id);
    return it == designs.end() ? nullptr : &it->second;
}

std::optional<int32_t> Catalogue::Price(int32_t id) const {
    const DesignInfo* d = Find(id);
    if (!d || d->onlyUnlockable) return std::nullopt;
    auto it = prices.find(d->rarity);
    if (it == prices.end()) return std::nullopt;
    return it->second;
}

std::vector<int32_t> Catalogue::UnlockedBy(const std::string& cityId, int32_t wins) const {
    std::vector<int32_t> out;
    for (const auto& [id, d] : designs)
        if (d.unlockCity && *d.unlockCity == cityId && d.unlockWins <= wins) out.push_back(id);
    return out;
}

}  // namespace korvish::store
