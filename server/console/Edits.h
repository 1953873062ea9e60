#pragma once
// The checked changes that `admin` and the console both make: one rule for each, one place.
#include <optional>
#include <string>

#include "server/store/Store.h"

namespace korvish::console {

// Changes a city's name, fee or prize, or adds a city (which needs all three). Fee and prize are
// never negative.
store::Result SetCityChecked(store::Store& s, const std::string& cityId, const std::optional<std::string>& name,
                             const std::optional<int64_t>& fee, const std::optional<int64_t>& prize,
                             store::City& out);
store::Result SetConfigChecked(store::Store& s, const std::string& key, const std::string& value);
// The new campaign's number in `id`; title, description and picture address are all required.
store::Result AddCampaignChecked(store::Store& s, const store::Campaign& campaign, int32_t& id);
store::Result RemoveCampaignChecked(store::Store& s, int32_t id);
// A credit (or debit, when negative) through the ledger; the reason is required.
store::Result CreditChecked(store::Store& s, int32_t userId, int64_t amount, const std::string& reason, int64_t now);
// A new operator account; the random password in `password`, shown once.
store::Result AddOperator(store::Store& s, const std::string& name, std::string& password, int64_t now);

}  // namespace korvish::console
