// The analytics intake: the game uploads its queued events in batches, as JSON in the query
// value "batch". Each event keeps the id the game gave it, so a batch sent again after a lost
// reply is stored once.
#include "server/api/AnalyticsBatch.h"
#include "server/api/Context.h"

namespace korvish::api {

Reply Analytics(Context& c) {
    std::optional<Reply> refusal;
    const std::string* text = c.Text("batch", refusal);
    if (!text) return *refusal;
    std::vector<store::AnalyticsEvent> events;
    std::string why;
    if (!ParseAnalyticsBatch(*text, events, why)) return Reply::Refuse(400, why);
    int stored = c.store().AddAnalytics(c.deviceHash, events, c.now);
    return Reply::Ok({{"received", events.size()}, {"stored", stored}});
}

}  // namespace korvish::api
