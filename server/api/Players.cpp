// The player's own record: registration, profile, alias, designs, presence, push id, referral.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "server/api/Context.h"
#include "server/api/RecordJson.h"
#include "server/http/Text.h"
#include "server/util/Time.h"

namespace korvish::api {

using json = nlohmann::ordered_json;

namespace {

// An empty result means `refusal` already holds the answer, either from reading the number or from
// RequireOwner, so callers return *refusal without testing it. A returned id has passed the
// ownership check, which is why the handlers below hand it straight to the store.
std::optional<int32_t> OwnedUser(Context& c, const char* key, std::optional<Reply>& refusal) {
    auto id = c.Int(key, refusal);
    if (!id) return std::nullopt;
    if (auto r = c.RequireOwner(*id)) {
        refusal = r;
        return std::nullopt;
    }
    return id;
}

}  // namespace

// Registers the calling device, or returns the player it already has: both cases end in the same
// InitUser call, and only a device without a player counts against the hourly allowance. A game
// that calls this at every start therefore uses up nothing for others behind its address.
Reply Init(Context& c) {
    std::optional<Reply> refusal;
    const std::string* udid = c.Text("UDID", refusal);
    if (!udid) return *refusal;
    // The device id a player is registered under is the credential the device presents.
    if (http::NormalizeDeviceId(*udid) != c.device)
        return Reply::Refuse(403, "UDID must equal the X-Korvish-Device credential");
    // A new player comes with welcome coins: only so many are made from one address an hour.
    if (!c.store().UserOfDevice(c.deviceHash)) {
        // Thirteen characters cover a ten-character date, a separator and a two-digit hour, so the
        // allowance is counted per clock hour, not over a sliding sixty minutes.
        std::string hour = util::LocalDateTime(c.now).substr(0, 13);
        if (!c.services.registrations.Take(c.request.remoteAddress, hour, 1)) {
            std::fprintf(stderr, "korvish-server: registration from %s refused: hourly limit\n",
                         c.request.remoteAddress.c_str());
            return Reply::Refuse(429, "too many new players from this address this hour; try again later");
        }
    }
    store::NewPlayer defaults;
    // With no starters in the catalogue, designs 1, 2 and 3 are given, so the defaults never hold
    // an empty list.
    defaults.designs = c.services.catalogue.Starters().empty() ? std::vector<int32_t>{1, 2, 3}
                                                               : c.services.catalogue.Starters();
    store::User u = c.store().InitUser(c.deviceHash, defaults, c.now);
    // Passing the device makes this the owner's view of the record, with UDID and e-mail filled
    // in.
    return Reply::Ok(json(records::InitUserInfoData{ToRecords(u.cityWins), ToUserInfo(u, &c.device)}));
}

// Any player's profile can be read, so there is no RequireOwner here. Ownership only decides
// whether ToUserInfo gets the device, and with it whether the private fields are filled. A device
// without a player gets the public view.
Reply Profile(Context& c) {
    std::optional<Reply> refusal;
    auto id = c.Int("UserId", refusal);
    if (!id) return *refusal;
    auto u = c.store().GetUser(*id);
    if (!u) return Reply::Refuse(404, "no such player");
    bool own = c.deviceUser && *c.deviceUser == *id;
    return Reply::Ok(json(records::UserInfoData{u->introduced, u->matchCount, ToRecords(u->cityWins), OwnedDesigns(*u),
                                                ToUserInfo(*u, own ? &c.device : nullptr)}));
}

// Checks run from bytes to meaning: valid UTF-8 first, because the later steps count and compare
// code points, then forbidden characters, then length and likeness on the trimmed text.
Reply EditAlias(Context& c) {
    std::optional<Reply> refusal;
    auto id = OwnedUser(c, "UserId", refusal);
    if (!id) return *refusal;
    const std::string* raw = c.Text("Alias", refusal);
    if (!raw) return *refusal;
    if (!http::IsValidUtf8(*raw)) return Reply::Refuse(400, "Alias is not valid UTF-8");
    if (http::HasControlOrBidi(*raw)) return Reply::Refuse(400, "Alias holds control or direction characters");
    // Trimming works on a copy, and the limits and the stored value use that copy: "  Ann  " is
    // counted and saved as "Ann". Only plain spaces at the ends go; inner ones stay.
    std::string alias = *raw;
    while (!alias.empty() && alias.front() == ' ') alias.erase(alias.begin());
    while (!alias.empty() && alias.back() == ' ') alias.pop_back();
    if (alias.empty() || http::IsBlank(alias)) return Reply::Refuse(400, "Alias shows nothing");
    // A UTF-8 code point takes at most 4 bytes, so 80 bytes is the most that 20 of them can need.
    if (http::CodePointCount(alias) > 20 || alias.size() > 80)
        return Reply::Refuse(400, "Alias is longer than 20 characters");
    // Nobody may pass for the house player.
    if (auto house = c.store().GetUser(store::kHouseUserId); house && http::VisibleFold(alias) == http::VisibleFold(house->alias))
        return Reply::Refuse(400, "Alias is the house player's");
    return FromResult(c.store().SetAlias(*id, alias));
}

// The price comes from the catalogue and never from the request, so a client cannot name its own.
Reply BuyDesign(Context& c) {
    std::optional<Reply> refusal;
    auto id = OwnedUser(c, "UserId", refusal);
    if (!id) return *refusal;
    auto design = c.Int("AvatarId", refusal);
    if (!design) return *refusal;
    if (!c.services.catalogue.Find(*design)) return Reply::Refuse(404, "no such design");
    // Find has already ruled out unknown designs, so an empty price here means a known design that
    // is not for sale, hence 403 and not 404.
    auto price = c.services.catalogue.Price(*design);
    if (!price) return Reply::Refuse(403, "this design is not sold; it is won in a city");
    return FromResult(c.store().BuyDesign(*id, *design, *price, c.now));
}

// Unlike BuyDesign, this does not consult the catalogue: the store's result alone decides whether
// the design can be worn.
Reply UpdateAvatar(Context& c) {
    std::optional<Reply> refusal;
    auto id = OwnedUser(c, "UserId", refusal);
    if (!id) return *refusal;
    auto design = c.Int("AvatarId", refusal);
    if (!design) return *refusal;
    return FromResult(c.store().SetAvatar(*id, *design));
}

Reply SetPlayerStatus(Context& c) {
    std::optional<Reply> refusal;
    auto id = OwnedUser(c, "UserId", refusal);
    if (!id) return *refusal;
    auto status = c.Int("Status", refusal);
    if (!status) return *refusal;
    // 4–6 (playing online) are set by the server when a match starts, never by a client.
    if (*status < 1 || *status > 3) return Reply::Refuse(400, "Status must be 1, 2 or 3");
    return FromResult(c.store().SetStatus(*id, *status));
}

Reply GetPushId(Context& c) {
    std::optional<Reply> refusal;
    auto id = OwnedUser(c, "UserId", refusal);
    if (!id) return *refusal;
    // A push id reaches a device directly; the push channel routes by user number, so no device
    // needs another's: each reads only its own.
    auto push = c.store().PushId(*id);
    if (!push) return {503, json::object(), "no push id stored for this player"};
    return Reply::Ok(json(records::PushIdResponseData{*push}));
}

Reply SetPushId(Context& c) {
    std::optional<Reply> refusal;
    auto id = OwnedUser(c, "UserId", refusal);
    if (!id) return *refusal;
    const std::string* push = c.Text("Firebaseid", refusal);
    if (!push) return *refusal;
    if (push->empty() || push->size() > 4096) return Reply::Refuse(400, "Firebaseid must be 1 to 4096 characters");
    // Only 0x21 to 0x7E pass, which is printable ASCII without the space. Read as unsigned, bytes
    // from 0x80 up compare as large values and fail the upper bound.
    for (unsigned char ch : *push)
        if (ch < 0x21 || ch > 0x7E) return Reply::Refuse(400, "Firebaseid holds characters a push id never has");
    return FromResult(c.store().SetPushId(*id, *push));
}

// The refusals that need no counter come first, so a malformed request or a switched-off reward
// costs the referrer none of the day's allowance.
Reply SetIntroducedBy(Context& c) {
    std::optional<Reply> refusal;
    auto id = OwnedUser(c, "UserId", refusal);
    if (!id) return *refusal;
    auto referrer = c.Int("FriendUserId", refusal);
    if (!referrer) return *refusal;
    if (*referrer == *id) return Reply::Refuse(400, "a player cannot refer themselves");
    if (*referrer == store::kHouseUserId) return Reply::Refuse(404, "no such referrer");
    auto value = c.store().Config("IntroducedBy");
    // A missing, unreadable or negative setting switches referrals off. Zero does not: the call
    // goes on and passes 0 coins to the store.
    auto coins = value ? http::ParseInt32(*value) : std::nullopt;
    if (!coins || *coins < 0) return Reply::Refuse(503, "referral rewards are switched off");
    // Each referrer is rewarded for so many new players a day.
    std::string key = std::to_string(*referrer), day = util::LocalDate(c.now);
    if (!c.services.referrals.Take(key, day, 1))
        return Reply::Refuse(429, "this referrer has had all of today's referral rewards; nothing was changed");
    // The allowance is taken before the store is asked and given back when the store refuses, so a
    // failed attempt does not use up one of the referrer's rewards.
    auto result = c.store().SetReferrer(*id, *referrer, *coins, c.now);
    if (!result.ok()) c.services.referrals.Refund(key, day, 1);
    return FromResult(result);
}

}  // namespace korvish::api
