// Arbitrary bytes as an analytics batch: reading must never crash, and whatever it accepts must
// hold only well-formed events whose parameter lists read back as JSON lists.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/api/AnalyticsBatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<korvish::store::AnalyticsEvent> events;
    std::string why;
    bool ok = korvish::api::ParseAnalyticsBatch(text, events, why);
    if (!ok) {
        if (!events.empty() || why.empty()) std::abort();
        return 0;
    }
    if (events.empty() || events.size() > korvish::api::kMaxAnalyticsEvents) std::abort();
    for (const auto& e : events) {
        if (e.id.size() != 32 || e.name.empty() || e.name.size() > 64) std::abort();
        auto params = nlohmann::json::parse(e.params, nullptr, false);
        if (!params.is_array() || params.size() > 16) std::abort();
    }
    return 0;
}
