/*
 * Checks an upstream message by its data alone, without the store, and turns it into an Upstream.
 * CheckShape first reads the type, then requires exactly the keys KeysOf lists for it, then checks
 * the values common to all types, and last the one value special to the type. The order matters:
 * once the keys are known to be present, the later lookups with at() cannot throw. The first
 * failure ends the check with its reason.
 */
#include "server/push/PushRules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace korvish::push {

namespace {

constexpr size_t kMaxAliasBytes = 64;

// The keys of each type, as the game adds them.
const std::vector<std::string>& KeysOf(PushType type) {
    static const std::vector<std::string> friendKeys = {"receiver", "type",         "userID",        "alias",
                                                        "avatarID", "friendshipID", "receiverUserID"};
    static const std::vector<std::string> playKeys = {"receiver", "type",   "userID",        "alias",
                                                      "avatarID", "cityID", "receiverUserID"};
    static const std::vector<std::string> answerKeys = {"receiver", "type",     "userID",        "alias",
                                                        "avatarID", "response", "receiverUserID"};
    switch (type) {
        case PushType::FriendRequest: return friendKeys;
        case PushType::PlayRequest: return playKeys;
        case PushType::PlayResponse: return answerKeys;
    }
    // Reached only by a value outside the enum, since the switch covers the types CheckShape sets.
    return playKeys;
}

// A positive whole number in plain decimal that fits 31 bits.
std::optional<int32_t> Number(const std::string& text) {
    // Ten digits at most keep the sum far inside int64: 9999999999 is added up without overflow
    // and then refused as above 2147483647. Refusing a leading zero rules out "0" and "07", so
    // each number has one spelling.
    if (text.empty() || text.size() > 10 || text[0] == '0') return std::nullopt;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
}

bool Lower(const std::string& text, const char* word) {
    std::string l(text);
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return l == word;
}

ShapeCheck Refuse(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

const char* TypeName(PushType type) {
    switch (type) {
        case PushType::FriendRequest: return "friendRequest";
        case PushType::PlayRequest: return "playRequest";
        case PushType::PlayResponse: return "playResponse";
    }
    return "";
}

ShapeCheck CheckShape(const protocol::PushData& data) {
    auto typeIt = data.find("type");
    if (typeIt == data.end()) return Refuse("data.type is missing");
    Upstream m;
    if (typeIt->second == "friendRequest") m.type = PushType::FriendRequest;
    else if (typeIt->second == "playRequest") m.type = PushType::PlayRequest;
    else if (typeIt->second == "playResponse") m.type = PushType::PlayResponse;
    else return Refuse("data.type must be friendRequest, playRequest or playResponse");

    const auto& keys = KeysOf(m.type);
    // This loop refuses extra keys and the next one missing keys; together they demand the exact
    // set.
    for (const auto& [key, value] : data)
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) return Refuse("data holds a key this type does not carry");
    for (const auto& key : keys)
        if (!data.count(key)) return Refuse("data." + key + " is missing");

    auto sender = Number(data.at("userID"));
    if (!sender) return Refuse("data.userID must be a user number");
    auto receiver = Number(data.at("receiver"));
    if (!receiver) return Refuse("data.receiver must be a user number");
    // Comparing the text is enough, because Number accepts a single spelling of each value.
    if (data.at("receiverUserID") != data.at("receiver")) return Refuse("data.receiverUserID must equal data.receiver");
    if (*receiver == *sender) return Refuse("data.receiver must be another player");
    // Only checked; the number is not copied into the result.
    if (!Number(data.at("avatarID"))) return Refuse("data.avatarID must be a design number");
    const std::string& alias = data.at("alias");
    // The limit counts bytes, not characters: 32 two-byte UTF-8 characters fill it.
    if (alias.empty() || alias.size() > kMaxAliasBytes) return Refuse("data.alias must be 1 to 64 bytes");
    // The unsigned type matters: where char is signed, the bytes of non-ASCII letters would be
    // negative and fail as below 0x20.
    for (unsigned char c : alias)
        if (c < 0x20 || c == 0x7F) return Refuse("data.alias holds a control character");
    m.sender = *sender;
    m.receiver = *receiver;

    switch (m.type) {
        case PushType::FriendRequest: {
            auto id = Number(data.at("friendshipID"));
            if (!id) return Refuse("data.friendshipID must be a friendship number");
            // The one value special to a type that the result keeps, because PushGate compares it
            // with the stored request. City and response are only checked.
            m.friendshipId = *id;
            break;
        }
        case PushType::PlayRequest: {
            const std::string& city = data.at("cityID");
            // The length test comes first, so an empty text is refused before city[0] is read, and
            // "12" does not pass on its first digit.
            if (city.size() != 1 || city[0] < '1' || city[0] > '4') return Refuse("data.cityID must be 1, 2, 3 or 4");
            break;
        }
        case PushType::PlayResponse: {
            const std::string& r = data.at("response");
            // Any casing passes, so "True", "true" and "TRUE" are all accepted, while "1" or "yes"
            // is refused.
            if (!Lower(r, "true") && !Lower(r, "false")) return Refuse("data.response must be True or False");
            break;
        }
    }
    return {m, ""};
}

}  // namespace korvish::push
