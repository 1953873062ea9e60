// The analytics intake: the game uploads its queued events in batches, as JSON in the query
// value "batch". Each event keeps the id the game gave it, so a batch sent again after a lost
// reply is stored once. Events come from registered devices only, name no player but the device's
// own, and each device has a daily allowance of events and bytes.
#include "server/api/AnalyticsBatch.h"
#include "server/api/Context.h"
#include "server/util/Time.h"

namespace korvish::api {

Reply Analytics(Context& c) {
    std::optional<Reply> refusal;
    const std::string* text = c.Text("batch", refusal);
    if (!text) return *refusal;
    std::vector<store::AnalyticsEvent> events;
    std::string why;
    if (!ParseAnalyticsBatch(*text, events, why)) return Reply::Refuse(400, why);
    for (const auto& e : events)
        if (e.userId != -1 && e.userId != *c.deviceUser)
            return Reply::Refuse(403, "events carry this device's own player, or -1 from before it had one");
    if (!c.services.analytics.Take(c.deviceHash, util::LocalDate(c.now), static_cast<int64_t>(events.size()),
                                   static_cast<int64_t>(text->size())))
        return Reply::Refuse(429, "today's analytics allowance of this device is used up; nothing was stored");
    int stored = c.store().AddAnalytics(c.deviceHash, events, c.now);
    return Reply::Ok({{"received", events.size()}, {"stored", stored}});
}

}  // namespace korvish::api
