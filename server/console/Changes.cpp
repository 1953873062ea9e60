// The console's changes: each checked as `admin` checks it, and audited with the operator's name.
#include "server/console/ConsoleApi.h"
#include "server/console/Edits.h"

namespace korvish::console {

namespace {

// Member `key` of the body as text or number; nullopt when absent, a refusal text when wrong.
std::optional<std::string> Text(const Json& body, const char* key) {
    // Absent, null and non-text members all come back as nullopt, so a handler that needs the text
    // refuses them alike.
    if (!body.contains(key) || body[key].is_null()) return std::nullopt;
    return body[key].is_string() ? std::optional<std::string>(body[key].get<std::string>()) : std::nullopt;
}
bool Number(const Json& body, const char* key, std::optional<int64_t>& out) {
    // Absence is not an error here: the result is true and `out` stays empty, so a caller that
    // needs the number must also test `out`. False means a wrong type, such as "5" or 5.5.
    if (!body.contains(key) || body[key].is_null()) return true;
    if (!body[key].is_number_integer()) return false;
    out = body[key].get<int64_t>();
    return true;
}

}  // namespace

http::Response ConsoleApi::Credit(const Call& call) {
    std::optional<int64_t> user, amount;
    if (!Number(call.body, "userId", user) || !Number(call.body, "amount", amount) || !user || !amount)
        return ErrorReply(400, "a credit needs userId and amount (whole numbers) and a reason");
    std::string reason = Text(call.body, "reason").value_or("");
    // The range is checked before the cast below, which would otherwise turn 4294967297 into
    // player 1.
    if (*user < 1 || *user > INT32_MAX) return ErrorReply(404, "no player " + std::to_string(*user));
    const auto id = static_cast<int32_t>(*user);
    // An amount of 0 is labelled a debit, but CreditChecked refuses it and so no audit row is
    // written. A debit of 50 from player 7 is recorded as "player 7 -50 coins: " and the reason.
    return Audited(call, *amount > 0 ? "credit" : "debit",
                   "player " + std::to_string(id) + " " + std::to_string(*amount) + " coins: " + reason,
                   [&](store::Store& tx, Json& answer) {
                       // The user is read back through the same transaction, so the answer shows
                       // the coins after the credit.
                       auto r = CreditChecked(tx, id, *amount, reason, call.now);
                       if (r.ok())
                           if (auto u = tx.GetUser(id)) answer = {{"userId", id}, {"coins", u->coins}};
                       return r;
                   });
}

http::Response ConsoleApi::City(const Call& call) {
    auto id = Text(call.body, "cityId");
    std::optional<int64_t> fee, prize;
    if (!id || !Number(call.body, "fee", fee) || !Number(call.body, "prize", prize))
        return ErrorReply(400, "a city change needs cityId; fee and prize are whole numbers");
    auto name = Text(call.body, "name");
    // The audit text names just the fields the request sets: cityId "a1" with fee 100 gives "city
    // a1 fee 100".
    std::string detail = "city " + *id;
    if (name) detail += " name " + *name;
    if (fee) detail += " fee " + std::to_string(*fee);
    if (prize) detail += " prize " + std::to_string(*prize);
    return Audited(call, "city", detail, [&](store::Store& tx, Json& answer) {
        // SetCityChecked fills `c` with the merged city, so the answer also carries the fields
        // this request left alone.
        store::City c;
        auto r = SetCityChecked(tx, *id, name, fee, prize, c);
        if (r.ok()) answer = {{"cityId", c.cityId}, {"name", c.name}, {"fee", c.entryFee}, {"prize", c.prize}};
        return r;
    });
}

http::Response ConsoleApi::Config(const Call& call) {
    auto key = Text(call.body, "key"), value = Text(call.body, "value");
    // An empty value passes this test; a blank key is refused later by SetConfigChecked.
    if (!key || !value) return ErrorReply(400, "a configuration change needs key and value (text)");
    return Audited(call, "config", *key + " = " + *value, [&](store::Store& tx, Json& answer) {
        auto r = SetConfigChecked(tx, *key, *value);
        // Filled in before the result is looked at, which is harmless because Audited drops the
        // answer when the change is refused.
        answer = {{"key", *key}, {"value", *value}};
        return r;
    });
}

http::Response ConsoleApi::CampaignAdd(const Call& call) {
    // Missing texts become empty ones, which AddCampaignChecked refuses. The id starts at 0
    // because the store gives the number.
    store::Campaign c{0, Text(call.body, "title").value_or(""), Text(call.body, "description").value_or(""),
                      Text(call.body, "url").value_or("")};
    return Audited(call, "campaign.add", c.title + " " + c.url, [&](store::Store& tx, Json& answer) {
        int32_t id = 0;
        auto r = AddCampaignChecked(tx, c, id);
        answer = {{"id", id}};
        return r;
    });
}

http::Response ConsoleApi::CampaignRemove(const Call& call) {
    std::optional<int64_t> id;
    // Keeping the id within 32 bits here means the cast below cannot change which campaign is
    // removed.
    if (!Number(call.body, "id", id) || !id || *id < INT32_MIN || *id > INT32_MAX)
        return ErrorReply(400, "a removal needs the campaign's id");
    return Audited(call, "campaign.remove", "campaign " + std::to_string(*id), [&](store::Store& tx, Json& answer) {
        answer = {{"removed", *id}};
        return RemoveCampaignChecked(tx, static_cast<int32_t>(*id));
    });
}

}  // namespace korvish::console
