/*
 * Checks an edit's input and then hands it to the store, reporting a refusal as a Result with a
 * text for the operator. Input checks come before the write, so a refused value changes nothing.
 * Output parameters are filled on success and otherwise left as the caller set them.
 */
#include "server/console/Edits.h"

#include <limits>

#include "server/console/Password.h"

namespace korvish::console {

using store::Outcome;
using store::Result;

namespace {

// An empty string counts as blank as well, since no character outside the set is found.
bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

Result SetCityChecked(store::Store& s, const std::string& cityId, const std::optional<std::string>& name,
                      const std::optional<int64_t>& fee, const std::optional<int64_t>& prize, store::City& out) {
    if (Blank(cityId)) return Result::Fail(Outcome::Invalid, "a city needs an id");
    // The loop visits pointers to the two optionals: *v asks whether a value was given, **v is the
    // value. The upper bound protects the casts below: 2147483647 passes, 2147483648 is refused.
    for (const auto* v : {&fee, &prize})
        if (*v && (**v < 0 || **v > std::numeric_limits<int32_t>::max()))
            return Result::Fail(Outcome::Invalid, "fee and prize are whole numbers from 0");
    if (name && Blank(*name)) return Result::Fail(Outcome::Invalid, "a city's name cannot be empty");
    store::City c{cityId, "", 0, 0};
    bool found = false;
    // SetCity receives a whole city, so the stored one is loaded first and the given fields laid
    // over it. A request with just a fee of 100 keeps the old name and prize.
    for (const auto& existing : s.Cities())
        if (existing.cityId == cityId) {
            c = existing;
            found = true;
        }
    if (!found && (!name || !fee || !prize)) return Result::Fail(Outcome::Invalid, "a new city needs a name, a fee and a prize");
    if (name) c.name = *name;
    if (fee) c.entryFee = static_cast<int32_t>(*fee);
    if (prize) c.prize = static_cast<int32_t>(*prize);
    auto r = s.SetCity(c);
    if (r.ok()) out = c;
    return r;
}

// Just the key is checked; the value is stored as given, even when empty.
Result SetConfigChecked(store::Store& s, const std::string& key, const std::string& value) {
    if (Blank(key)) return Result::Fail(Outcome::Invalid, "a configuration value needs a key");
    s.SetConfig(key, value);
    return {};
}

Result AddCampaignChecked(store::Store& s, const store::Campaign& c, int32_t& id) {
    if (Blank(c.title) || Blank(c.description) || Blank(c.url))
        return Result::Fail(Outcome::Invalid, "a campaign needs a title, a description and a picture address");
    id = s.AddCampaign(c);
    return {};
}

Result RemoveCampaignChecked(store::Store& s, int32_t id) {
    // The store's false becomes NotFound, so removing the same campaign twice fails the second
    // time.
    if (!s.RemoveCampaign(id)) return Result::Fail(Outcome::NotFound, "no campaign " + std::to_string(id));
    return {};
}

Result CreditChecked(store::Store& s, int32_t userId, int64_t amount, const std::string& reason, int64_t now) {
    if (Blank(reason)) return Result::Fail(Outcome::Invalid, "a credit or debit needs a reason");
    // Counts bytes, not characters, so a reason in a non-Latin script reaches the limit sooner.
    if (reason.size() > 200) return Result::Fail(Outcome::Invalid, "the reason is longer than 200 bytes");
    if (amount == 0 || amount > 100000000 || amount < -100000000)
        return Result::Fail(Outcome::Invalid, "the amount is a whole number from -100000000 to 100000000, not 0");
    // The store's own result is passed on, so a refusal from there reaches the caller too.
    return s.OperatorCredit(userId, amount, reason, now);
}

Result AddOperator(store::Store& s, const std::string& name, std::string& password, int64_t now) {
    // Login refuses names over 64 bytes, so a longer limit here would make accounts that cannot
    // log in.
    if (name.empty() || name.size() > 64 || name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") != std::string::npos)
        return Result::Fail(Outcome::Invalid, "an operator name is 1-64 letters, digits, '.', '_' or '-'");
    std::string fresh = NewPassword();
    auto r = s.AddOperator(name, HashPassword(fresh), now);
    // The store gets the hash alone, so this is the one chance to hand the plain password to the
    // caller.
    if (r.ok()) password = fresh;
    return r;
}

}  // namespace korvish::console
