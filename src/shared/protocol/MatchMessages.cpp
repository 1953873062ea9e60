/*
 * Turns a room event's code and content array into a typed MatchEvent, and a MatchEvent back into
 * the code, content and receivers of a `raise`. Reading passes a code range check and then a shape
 * check chosen by the code, which ends in Ok with the record or in Bad with a reason. Writing
 * takes the code from the record's position in the variant and lists the fields in the order the
 * reading side expects, so both directions must change together.
 */
#include "shared/protocol/MatchMessages.h"

#include "shared/protocol/Reader.h"

namespace korvish::protocol {

using nlohmann::json;

namespace {

// The caller checks the array's size first, since operator[] on a const array does no bounds
// check. The parser stores non-negative and negative numbers as different types, so each has its
// own comparison: 3000000000 stops in the unsigned branch, before the cast could turn it negative.
bool Int32At(const json& content, size_t i, int32_t& out) {
    const json& v = content[i];
    if (!v.is_number_integer()) return false;
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX)) return false;
    } else {
        int64_t n = v.get<int64_t>();
        if (n < INT32_MIN || n > INT32_MAX) return false;
    }
    out = static_cast<int32_t>(v.get<int64_t>());
    return true;
}

bool TextAt(const json& content, size_t i, std::string& out) {
    if (!content[i].is_string()) return false;
    out = content[i].get<std::string>();
    return true;
}

// Indexed by event code; the empty first slot puts code 1 at index 1.
const char* const kNames[] = {"", "SetEnemyAvatar", "LoadedLoadingScene", "LoadedGameScene", "StartEnemyTimer",
                              "PlaceAndRotate", "ChangeTurn", "SetMatchID"};

Parsed<MatchEvent> Bad(int code, const char* shape) {
    return Parsed<MatchEvent>::Fail(std::string(kNames[code]) + " content must be " + shape);
}

Parsed<MatchEvent> Ok(MatchEvent e) {
    Parsed<MatchEvent> p;
    p.value = std::move(e);
    return p;
}

}  // namespace

bool IsMatchEventCode(int code) { return code >= SetEnemyAvatarEvent && code <= SetMatchIDEvent; }

Receivers MatchEventReceivers(int code) { return code == ChangeTurnEvent ? Receivers::All : Receivers::Others; }

Parsed<MatchEvent> ParseMatchEvent(int code, const json& content) {
    // Must come first: Bad uses the code as an index into kNames, and the switch's default would
    // take any leftover code as SetMatchID. After this check only 7 reaches it.
    if (!IsMatchEventCode(code)) return Parsed<MatchEvent>::Fail("not an in-match event code");
    if (!content.is_array()) return Bad(code, "an array");
    switch (code) {
        case SetEnemyAvatarEvent: {
            SetEnemyAvatar e;
            // The size test leads the chain so that the indexed reads stay within the array. An
            // empty alias passes, as the minimum is 0.
            if (content.size() != 3 || !Int32At(content, 0, e.avatarID) || !TextAt(content, 1, e.alias) ||
                !Int32At(content, 2, e.userID) || !detail::PrintableText(e.alias, 0, kMaxAliasChars))
                return Bad(code, "[int avatarID, alias of at most 20 characters, int userID]");
            return Ok(e);
        }
        case LoadedLoadingSceneEvent:
        case LoadedGameSceneEvent:
        case StartEnemyTimerEvent:
        case ChangeTurnEvent:
            if (!content.empty()) return Bad(code, "empty");
            if (code == LoadedLoadingSceneEvent) return Ok(LoadedLoadingScene{});
            if (code == LoadedGameSceneEvent) return Ok(LoadedGameScene{});
            if (code == StartEnemyTimerEvent) return Ok(StartEnemyTimer{});
            return Ok(ChangeTurn{});
        case PlaceAndRotateEvent: {
            PlaceAndRotate e;
            if (content.size() != 4 || !Int32At(content, 0, e.row) || !Int32At(content, 1, e.column) ||
                !TextAt(content, 2, e.quadrant) || !Int32At(content, 3, e.angle) || e.row < 0 || e.row > 5 ||
                e.column < 0 || e.column > 5 ||
                (e.quadrant != "00" && e.quadrant != "01" && e.quadrant != "10" && e.quadrant != "11") ||
                (e.angle != -90 && e.angle != 90))
                return Bad(code, "[row 0-5, column 0-5, quadrant \"00\"|\"01\"|\"10\"|\"11\", angle -90|90]");
            return Ok(e);
        }
        default: {
            SetMatchID e;
            if (content.size() != 1 || !Int32At(content, 0, e.matchId)) return Bad(code, "[int match number]");
            return Ok(e);
        }
    }
}

// Relies on MatchEvent listing its types in code order from 1: PlaceAndRotate is at index 4, so
// its code is 5. Reordering the variant would change the codes sent.
int MatchEventCodeOf(const MatchEvent& event) { return static_cast<int>(event.index()) + 1; }

json MatchEventContent(const MatchEvent& event) {
    if (auto* a = std::get_if<SetEnemyAvatar>(&event)) return json::array({a->avatarID, a->alias, a->userID});
    if (auto* p = std::get_if<PlaceAndRotate>(&event)) return json::array({p->row, p->column, p->quadrant, p->angle});
    if (auto* m = std::get_if<SetMatchID>(&event)) return json::array({m->matchId});
    // Events without fields travel as an empty array, which ParseMatchEvent requires of them.
    return json::array();
}

// A PlaceAndRotate of row 2, column 3, quadrant "01", angle 90 becomes code 5, content
// [2,3,"01",90], to Others.
Raise ToRaise(const MatchEvent& event) {
    Raise r;
    r.code = MatchEventCodeOf(event);
    r.content = MatchEventContent(event);
    r.to = MatchEventReceivers(r.code);
    return r;
}

}  // namespace korvish::protocol
