#pragma once
// Reading an analytics batch as the game uploads it: a JSON list of events, each with its id,
// name, time and parameters. Shared by the handler and the fuzz target.
#include <string>
#include <string_view>
#include <vector>

#include "server/store/Records.h"

namespace korvish::api {

inline constexpr size_t kMaxAnalyticsEvents = 50;

// False with the reason in `why` (and `out` cleared) unless every event of the list is well formed.
bool ParseAnalyticsBatch(std::string_view text, std::vector<store::AnalyticsEvent>& out, std::string& why);

}  // namespace korvish::api
