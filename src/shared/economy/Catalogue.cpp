/*
 * Turns the text of the design list into a lookup table and answers questions about it. Parse
 * checks the text and fills a local Catalogue, which replaces the caller's only at the end.
 * Designs sit in designs_ in file order, and byId_ maps an id to its position there, so the two
 * must change together. Price goes through Find for the design and PriceOfRarity for the coins,
 * while UnlockedBy scans the whole list.
 */
#include "shared/economy/Catalogue.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <nlohmann/json.hpp>

namespace korvish::economy {
namespace {
using nlohmann::json;

// A JSON whole number that fits an int32; none for anything else (a fraction, a text, a number
// that would wrap), so no value is silently turned into another.
std::optional<int32_t> WholeInt(const json& v) {
    // Unsigned must be tested first, because is_number_integer is also true for unsigned values.
    // Read as int64_t, 18446744073709551615 would wrap to -1 and pass the range check below.
    if (v.is_number_unsigned()) {
        auto n = v.get<uint64_t>();
        if (n <= static_cast<uint64_t>(INT32_MAX)) return static_cast<int32_t>(n);
    } else if (v.is_number_integer()) {
        auto n = v.get<int64_t>();
        if (n >= INT32_MIN && n <= INT32_MAX) return static_cast<int32_t>(n);
    }
    return std::nullopt;
}

// A price key is the rarity's number written out, nothing before or after it.
std::optional<int> RarityKey(const std::string& key) {
    int n = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
    // "2x" stops before the end of the key, "4294967296" sets ec, and "7" parses but is no rarity;
    // each gives none.
    if (ec != std::errc() || end != key.data() + key.size() || key.empty() || !IsRarity(n)) return std::nullopt;
    return n;
}

// A short description of a value for an error text. Never serialises it: a value nested a
// million levels deep would take the stack with it, and a long one would flood the log.
std::string Shown(const json& v) {
    switch (v.type()) {
        case json::value_t::number_integer: return "(" + std::to_string(v.get<int64_t>()) + ")";
        case json::value_t::number_unsigned: return "(" + std::to_string(v.get<uint64_t>()) + ")";
        // The parser stores a whole number too big for 64 bits as a float, so it ends up here too.
        case json::value_t::number_float: return "(a fraction or a number out of range)";
        case json::value_t::string: return "(a text)";
        case json::value_t::boolean: return v.get<bool>() ? "(true)" : "(false)";
        case json::value_t::null: return "(null)";
        case json::value_t::array: return "(a list)";
        case json::value_t::object: return "(an object)";
        default: return "(a value of another kind)";
    }
}
}  // namespace

bool Catalogue::Parse(std::string_view text, Catalogue& out, std::string& error) {
    // The false turns exceptions off: malformed text comes back as a discarded value, tested next.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("avatars") || !root["avatars"].is_array()) {
        error = "the design catalogue is not an object with an \"avatars\" list";
        return false;
    }
    Catalogue read;
    for (const auto& a : root["avatars"]) {
        // contains has to come before the lookup, since operator[] on a const object requires the
        // key to exist.
        std::optional<int32_t> id = a.is_object() && a.contains("id") ? WholeInt(a["id"]) : std::nullopt;
        if (!id) {
            error = "a design without a whole-number id";
            return false;
        }
        Design d;
        d.id = *id;
        const std::string which = "design " + std::to_string(d.id);
        if (a.contains("name") && a["name"].is_string()) d.name = a["name"].get<std::string>();
        // A missing rarity leaves the default, Common, but one that is present and unusable, null
        // included, refuses the catalogue.
        if (a.contains("rarity")) {
            std::optional<int32_t> rarity = WholeInt(a["rarity"]);
            if (!rarity || !IsRarity(*rarity)) {
                error = which + " has an unknown rarity " + Shown(a["rarity"]);
                return false;
            }
            d.rarity = static_cast<Rarity>(*rarity);
        }
        if (a.contains("onlyUnlockable")) {
            if (!a["onlyUnlockable"].is_boolean()) {
                error = which + " has an \"onlyUnlockable\" that is not true or false";
                return false;
            }
            d.onlyUnlockable = a["onlyUnlockable"].get<bool>();
        }
        if (a.contains("unlock")) {
            const json& u = a["unlock"];
            DesignUnlock unlock;
            bool usable = u.is_object() && u.contains("city") && u["city"].is_string() && u.contains("wins");
            if (usable) {
                unlock.city = u["city"].get<std::string>();
                const std::optional<int32_t> wins = WholeInt(u["wins"]);
                usable = wins.has_value() && wins.value() >= 0;
                // The 0 only fills the field when wins is unusable; usable is then false and the
                // design is refused below.
                unlock.wins = wins.value_or(0);
            }
            if (!usable) {
                error = which + " has an \"unlock\" that is not {\"city\": text, \"wins\": whole number}";
                return false;
            }
            d.unlock = std::move(unlock);
        }
        if (read.byId_.count(d.id)) {
            error = which + " appears twice";
            return false;
        }
        // The size before push_back is the index the design is about to get: 0 for the first.
        // Swapping the two lines would make each index one too high.
        read.byId_[d.id] = read.designs_.size();
        read.designs_.push_back(std::move(d));
    }
    if (!read.byId_.count(1) || !read.byId_.count(kFallbackDesign)) {
        error = "the design catalogue lacks design 1 or 2";
        return false;
    }
    if (root.contains("prices") && root["prices"].is_object())
        for (auto it = root["prices"].begin(); it != root["prices"].end(); ++it) {
            std::optional<int> rarity = RarityKey(it.key());
            std::optional<int32_t> price = WholeInt(it.value());
            // Skipping comes before the sign check, so -5 under "7" is passed over while -5 under
            // "2" refuses the catalogue.
            if (!rarity || !price) continue;
            // Buying at a negative price would pay the buyer.
            if (*price < 0) {
                error = "the price of rarity " + std::to_string(*rarity) + " is negative";
                return false;
            }
            read.prices_[*rarity] = *price;
        }
    if (root.contains("starterDesigns") && root["starterDesigns"].is_array())
        for (const auto& s : root["starterDesigns"])
            if (std::optional<int32_t> id = WholeInt(s)) read.starters_.push_back(*id);
    // No failure can follow this point. The old contents of out are replaced, so pointers obtained
    // earlier from its Find must no longer be used.
    out = std::move(read);
    return true;
}

// The pointer refers into designs_. An unknown id gives null, not the fallback design; that choice
// is left to the caller.
const Design* Catalogue::Find(int32_t id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &designs_[it->second];
}

std::optional<int32_t> Catalogue::PriceOfRarity(int rarity) const {
    auto it = prices_.find(rarity);
    if (it == prices_.end()) return std::nullopt;
    return it->second;
}

// An unlock alone does not take a design off sale; only onlyUnlockable does, even when its rarity
// has a price.
std::optional<int32_t> Catalogue::Price(int32_t id) const {
    const Design* d = Find(id);
    if (!d || d->onlyUnlockable) return std::nullopt;
    return PriceOfRarity(d->rarity);
}

// The count is cumulative: with 7 wins, designs needing 5 and 7 are both returned, not just the
// newly reached one. Sorting is needed because designs_ keeps file order.
std::vector<int32_t> Catalogue::UnlockedBy(const std::string& cityId, int32_t wins) const {
    std::vector<int32_t> out;
    for (const Design& d : designs_)
        if (d.unlock && d.unlock->city == cityId && d.unlock->wins <= wins) out.push_back(d.id);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace korvish::economy
