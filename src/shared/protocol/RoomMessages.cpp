/*
 * Converts the room service's messages between JSON text frames and typed records, both ways.
 * Reading goes through ParseFrame, which takes the id and op and hands the object to ReadClientOp
 * or ReadServerOp; these choose the record by op name and read its members through a Reader, whose
 * first reason becomes the error. Writing starts from the name OpName gives, adds the members by
 * visiting the variant and puts the id back. Two shortcuts avoid a document for the whole frame:
 * plain raises when reading and events when writing. No state is kept between calls.
 */
#include "shared/protocol/RoomMessages.h"

#include "shared/protocol/Frame.h"
#include "shared/protocol/MatchMessages.h"
#include "shared/protocol/Overload.h"
#include "shared/protocol/PlainRaise.h"
#include "shared/protocol/Reader.h"

namespace korvish::protocol {

using detail::json;
using detail::Reader;

namespace {

json PropsJson(const Props& props) {
    // Made an object at once so that empty props are written as {}; a default json would be
    // written as null.
    json j = json::object();
    for (const auto& [k, v] : props) j[k] = v;
    return j;
}

json RoomJson(const RoomInfo& room) {
    // Made an array at once so that a room without players gives [], which ReadPlayers accepts; a
    // default json would stay null and be refused there.
    json players = json::array();
    for (const auto& p : room.players) players.push_back({{"actor", p.actor}, {"userId", p.userId}});
    // The library turns a list of pairs that each begin with a text into an object, so this is one
    // object with five members.
    return {{"name", room.name},
            {"props", PropsJson(room.props)},
            {"maxPlayers", room.maxPlayers},
            {"master", room.master},
            {"players", std::move(players)}};
}

bool ReadReceivers(const json& j, Receivers& to, Reader& r) {
    auto it = j.find("to");
    // An absent "to" leaves the value the caller passed in, so a raise keeps its record's default.
    // A "to" that is present must be one of the two texts; null fails too.
    if (it == j.end()) return true;
    if (it->is_string() && *it == "others") to = Receivers::Others;
    else if (it->is_string() && *it == "all") to = Receivers::All;
    else return r.Fail("to must be \"others\" or \"all\"");
    return true;
}

// The frame every relayed event becomes, written directly: the same text the JSON writer gives
// (members in name order), without building a document for it.
std::string SerializeEvent(const Event& m, const std::optional<int64_t>& id) {
    // Members have to stay in name order to match the JSON writer: a new one goes in at its
    // alphabetical place, not at the end. Actor 2, code 6, empty content and id 9 give
    // {"actor":2,"code":6,"content":[],"id":9,"op":"event"}.
    std::string out = "{\"actor\":";
    out += std::to_string(m.actor);
    out += ",\"code\":";
    out += std::to_string(m.code);
    out += ",\"content\":";
    // Content is the one part that can hold arbitrary text, so it goes through the writer for
    // escaping and for replacing bad UTF-8; the rest is numbers and fixed words.
    out += m.content.dump(-1, ' ', false, json::error_handler_t::replace);
    if (id) {
        out += ",\"id\":";
        out += std::to_string(*id);
    }
    out += ",\"op\":\"event\"}";
    return out;
}

// Reads members one at a time and stops at the first that fails, returning nullopt with the reason
// left in r for ParseFrame to pick up. Members that a branch doesn't ask for cause no failure.
std::optional<ClientOp> ReadClientOp(const std::string& op, const json& j, Reader& r) {
    int64_t n = 0;
    if (op == "joinLobby") return JoinLobby{};
    if (op == "leave") return Leave{};
    if (op == "ping") return Ping{};
    if (op == "joinRandom") {
        JoinRandom m;
        // Int leaves its output alone when an optional member is absent, so this is the value a
        // joinRandom without maxPlayers gets. Its range includes 0 for the same reason, while
        // create starts at 1.
        n = 0;
        if (!r.TextMap("props", m.props, kMaxProps, kMaxPropKeyChars, kMaxPropValueChars, false)) return std::nullopt;
        if (!r.Int("maxPlayers", n, 0, kMaxPlayersLimit, false)) return std::nullopt;
        m.maxPlayers = static_cast<int>(n);
        return m;
    }
    if (op == "create") {
        Create m;
        if (!r.Text("name", m.name, 1, kMaxRoomNameChars, true)) return std::nullopt;
        // Starts from the record's own default, so a create without maxPlayers keeps it. The
        // detour through n is needed because Int writes 64-bit values.
        n = m.maxPlayers;
        if (!r.Int("maxPlayers", n, 1, kMaxPlayersLimit, false)) return std::nullopt;
        m.maxPlayers = static_cast<int>(n);
        if (!r.Bool("open", m.open, false) || !r.Bool("visible", m.visible, false)) return std::nullopt;
        if (!r.Int("playerTtlMs", m.playerTtlMs, 0, kMaxTtlMs, false)) return std::nullopt;
        if (!r.Int("emptyRoomTtlMs", m.emptyRoomTtlMs, 0, kMaxTtlMs, false)) return std::nullopt;
        if (!r.TextMap("props", m.props, kMaxProps, kMaxPropKeyChars, kMaxPropValueChars, false)) return std::nullopt;
        if (!r.TextList("lobbyProps", m.lobbyProps, kMaxProps, kMaxPropKeyChars, false)) return std::nullopt;
        if (!r.Bool("publishUserId", m.publishUserId, false)) return std::nullopt;
        return m;
    }
    if (op == "join") {
        Join m;
        if (!r.Text("name", m.name, 1, kMaxRoomNameChars, true)) return std::nullopt;
        return m;
    }
    if (op == "rejoin") {
        Rejoin m;
        if (!r.Text("name", m.name, 1, kMaxRoomNameChars, true)) return std::nullopt;
        if (!r.Text("token", m.token, 1, kMaxRejoinTokenChars, true)) return std::nullopt;
        // Absent keeps the record's default. A negative count on the wire is refused, which fits
        // Serialize: it leaves the member out when the count is below 0.
        if (!r.Int("eventsHeard", m.eventsHeard, 0, INT64_MAX, false)) return std::nullopt;
        return m;
    }
    if (op == "raise") {
        Raise m;
        // Any byte value passes, not just the in-match codes 1 to 7, and content is checked as an
        // array of limited length, not against the code. ParseMatchEvent does that finer check.
        if (!r.Int("code", n, 0, 255, true)) return std::nullopt;
        m.code = static_cast<int>(n);
        if (!r.Array("content", m.content, kMaxContentEntries, true)) return std::nullopt;
        if (!ReadReceivers(j, m.to, r)) return std::nullopt;
        return m;
    }
    r.Fail("unknown op");
    return std::nullopt;
}

// Shared by a live event frame and the entries of a rejoin's missed list. On failure m may already
// hold the content, so callers drop it.
bool ReadEvent(Event& m, Reader& r) {
    int64_t a = 0, b = 0;
    if (!r.Int("code", a, 0, 255, true) || !r.Array("content", m.content, kMaxContentEntries, true) ||
        !r.Int("actor", b, 1, INT32_MAX, true))
        return false;
    m.code = static_cast<int>(a);
    m.actor = static_cast<int>(b);
    return true;
}

// Appends to out without clearing it, so the caller passes an empty list. The length is checked
// before the loop, which bounds the work for a long array.
bool ReadPlayers(const json& j, std::vector<Player>& out, Reader& r) {
    auto it = j.find("players");
    if (it == j.end()) return r.Fail("missing member players");
    if (!it->is_array() || it->size() > static_cast<size_t>(kMaxPlayersLimit))
        return r.Fail("players must be an array of at most " + std::to_string(kMaxPlayersLimit));
    for (const auto& p : *it) {
        if (!p.is_object()) return r.Fail("players entries must be objects");
        // A Reader is tied to one object, so each entry gets its own, and its reason is copied to
        // the outer reader behind a prefix.
        Reader pr(p);
        int64_t actor = 0, user = 0;
        // Actor numbers start at 1, which leaves 0 free as a value that matches no player; user
        // ids may take the whole signed 32-bit range.
        if (!pr.Int("actor", actor, 1, INT32_MAX, true) || !pr.Int("userId", user, INT32_MIN, INT32_MAX, true))
            return r.Fail("players entries: " + pr.Error());
        out.push_back({static_cast<int>(actor), static_cast<int32_t>(user)});
    }
    return true;
}

// Reads the match inside a rejoined reply; j is the match value itself, not the frame. Each reason
// set here already begins with "match", so the caller adds no prefix. On failure out may be partly
// filled and has to be dropped.
bool ReadMatchSoFar(const json& j, MatchSoFar& out, Reader& r) {
    if (!j.is_object()) return r.Fail("match must be an object");
    Reader mr(j);
    int64_t number = 0, white = 0, turn = 0;
    // turn may be 0 but white may not. city has to be present yet may be empty, while the two
    // flags can be left out and then keep the record's defaults.
    if (!mr.Int("matchId", number, 1, INT32_MAX, true) || !mr.Text("city", out.city, 0, kMaxPropValueChars, true) ||
        !mr.Int("white", white, 1, INT32_MAX, true) || !mr.Int("turn", turn, 0, INT32_MAX, true) ||
        !mr.Bool("mustPass", out.mustPass, false) || !mr.Bool("timerSent", out.timerSent, false))
        return r.Fail("match: " + mr.Error());
    out.matchId = static_cast<int32_t>(number);
    out.white = static_cast<int>(white);
    out.turn = static_cast<int>(turn);
    auto players = j.find("players");
    if (players == j.end() || !players->is_array() || players->size() > 2)
        return r.Fail("match: players must be an array of at most 2");
    for (const auto& p : *players) {
        if (!p.is_object()) return r.Fail("match: players entries must be objects");
        Reader pr(p);
        int64_t actor = 0, user = 0, avatar = 0;
        MatchSoFar::Player player;
        // alias and avatarId are optional: absent, they stay empty and 0, the same values
        // MatchSoFarJson leaves out, so such a player reads back unchanged.
        if (!pr.Int("actor", actor, 1, INT32_MAX, true) || !pr.Int("userId", user, INT32_MIN, INT32_MAX, true) ||
            !pr.Text("alias", player.alias, 0, kMaxAliasChars, false) ||
            !pr.Int("avatarId", avatar, INT32_MIN, INT32_MAX, false))
            return r.Fail("match: players entries: " + pr.Error());
        player.actor = static_cast<int>(actor);
        player.userId = static_cast<int32_t>(user);
        player.avatarId = static_cast<int32_t>(avatar);
        out.players.push_back(std::move(player));
    }
    auto moves = j.find("moves");
    if (moves == j.end() || !moves->is_array() || moves->size() > kMaxMovesSoFar)
        return r.Fail("match: moves must be an array of at most " + std::to_string(kMaxMovesSoFar));
    for (const auto& m : *moves) {
        // Each is a PlaceAndRotate's contents, read by the same rules.
        auto parsed = ParseMatchEvent(PlaceAndRotateEvent, m);
        // ok() is tested first because a failed parse has no value to point into.
        // ParseMatchEvent's own reason is replaced by the general one below: a move such as [6, 0,
        // "00", 90] fails since rows end at 5.
        const auto* place = parsed.ok() ? std::get_if<PlaceAndRotate>(&*parsed.value) : nullptr;
        if (!place) return r.Fail("match: moves entries must be [row, column, quadrant, angle]");
        out.moves.push_back({place->row, place->column, place->quadrant, place->angle});
    }
    return true;
}

// The counterpart of ReadMatchSoFar: each member required there has to be written here, even when
// it is empty or 0.
json MatchSoFarJson(const MatchSoFar& m) {
    json players = json::array();
    for (const auto& p : m.players) {
        json one = {{"actor", p.actor}, {"userId", p.userId}};
        // Left out at their defaults, which the reader restores, so an empty alias and avatar 0
        // add nothing to the frame.
        if (!p.alias.empty()) one["alias"] = p.alias;
        if (p.avatarId != 0) one["avatarId"] = p.avatarId;
        players.push_back(std::move(one));
    }
    json moves = json::array();
    // Same element order as a PlaceAndRotate content, since the reader passes each entry to
    // ParseMatchEvent: row 2, column 3, quadrant "01", angle -90 becomes [2,3,"01",-90].
    for (const auto& mv : m.moves) moves.push_back(json::array({mv.row, mv.column, mv.quadrant, mv.angle}));
    return {{"matchId", m.matchId}, {"city", m.city}, {"white", m.white}, {"turn", m.turn},
            {"mustPass", m.mustPass}, {"timerSent", m.timerSent}, {"players", std::move(players)},
            {"moves", std::move(moves)}};
}

// Works like ReadClientOp for the other direction. The branches share a, b and text as scratch
// space, which is harmless because each branch returns before another can use them.
std::optional<ServerOp> ReadServerOp(const std::string& op, const json& j, Reader& r) {
    int64_t a = 0, b = 0;
    std::string text;
    if (op == "connected") return Connected{};
    if (op == "joinedLobby") return JoinedLobby{};
    if (op == "created") return Created{};
    if (op == "left") return Left{};
    if (op == "pong") return Pong{};
    if (op == "joinRandomFailed" || op == "createFailed" || op == "joinFailed" || op == "disconnected" ||
        op == "error") {
        // Five ops carry a single text and differ in the record made from it; disconnected alone
        // names it cause. The text may be empty but must be present. The last return takes
        // whatever is left as Error, so an op added to this condition needs its own return above
        // it.
        const char* key = op == "disconnected" ? "cause" : "reason";
        if (!r.Text(key, text, 0, kMaxReasonChars, true)) return std::nullopt;
        if (op == "joinRandomFailed") return JoinRandomFailed{text};
        if (op == "createFailed") return CreateFailed{text};
        if (op == "joinFailed") return JoinFailed{text};
        if (op == "disconnected") return Disconnected{text};
        return Error{text};
    }
    if (op == "refused") {
        if (!r.Int("code", a, 0, 255, true) || !r.Text("reason", text, 0, kMaxReasonChars, true)) return std::nullopt;
        return Refused{static_cast<int>(a), text};
    }
    if (op == "event") {
        Event m;
        if (!ReadEvent(m, r)) return std::nullopt;
        return m;
    }
    if (op == "rejoinFailed") {
        if (!r.Text("reason", text, 0, kMaxReasonChars, true)) return std::nullopt;
        return RejoinFailed{text};
    }
    if (op == "playerAway") {
        if (!r.Int("actor", a, 1, INT32_MAX, true) || !r.Int("graceMs", b, 0, kMaxTtlMs, true)) return std::nullopt;
        // The grace time stays 64-bit, while the actor can be narrowed because its range ends at
        // INT32_MAX.
        return PlayerAway{static_cast<int>(a), b};
    }
    if (op == "playerBack") {
        if (!r.Int("actor", a, 1, INT32_MAX, true)) return std::nullopt;
        return PlayerBack{static_cast<int>(a)};
    }
    if (op == "playerJoined") {
        if (!r.Int("actor", a, 1, INT32_MAX, true) || !r.Int("userId", b, INT32_MIN, INT32_MAX, true))
            return std::nullopt;
        return PlayerJoined{static_cast<int>(a), static_cast<int32_t>(b)};
    }
    if (op == "playerLeft") {
        // master may be 0, which can't be mistaken for a player because actors start at 1.
        if (!r.Int("actor", a, 1, INT32_MAX, true) || !r.Int("master", b, 0, INT32_MAX, true)) return std::nullopt;
        return PlayerLeft{static_cast<int>(a), static_cast<int>(b)};
    }
    if (op == "joined" || op == "rejoined") {
        if (!r.Int("actor", a, 1, INT32_MAX, true)) return std::nullopt;
        // Saved now because a is used again below for maxPlayers: with actor 1 in a room for 2, a
        // would end up as 2.
        int actor = static_cast<int>(a);
        RoomInfo room;
        auto it = j.find("room");
        if (it == j.end() || !it->is_object()) {
            r.Fail("room must be an object");
            return std::nullopt;
        }
        // The room's members are read by a second Reader, which ReadPlayers also uses, so reasons
        // build up from the inside: a bad player gives "room: players entries: " and then the
        // member's own reason.
        Reader rr(*it);
        if (!rr.Text("name", room.name, 1, kMaxRoomNameChars, true) ||
            !rr.TextMap("props", room.props, kMaxProps, kMaxPropKeyChars, kMaxPropValueChars, false) ||
            !rr.Int("maxPlayers", a, 1, kMaxPlayersLimit, true) || !rr.Int("master", b, 0, INT32_MAX, true) ||
            !ReadPlayers(*it, room.players, rr)) {
            r.Fail("room: " + rr.Error());
            return std::nullopt;
        }
        room.maxPlayers = static_cast<int>(a);
        room.master = static_cast<int>(b);
        if (op == "joined") {
            Joined m{actor, std::move(room), {}, 0};
            // Both members are optional. Absent, they leave an empty token and 0, but a token that
            // is sent needs at least one character, which is why Serialize omits an empty one
            // instead of writing it.
            if (!r.Text("rejoinToken", m.rejoinToken, 1, kMaxRejoinTokenChars, false)) return std::nullopt;
            if (!r.Int("rejoinGraceMs", m.rejoinGraceMs, 0, kMaxTtlMs, false)) return std::nullopt;
            return m;
        }
        // Both -1 values mean that the number wasn't sent. The ranges below start at 0, so a frame
        // can't produce -1 itself.
        Rejoined m{actor, std::move(room), {}, -1, -1, std::nullopt};
        if (!r.Int("raisesHeard", m.raisesHeard, 0, INT64_MAX, false) ||
            !r.Int("turnRunMs", m.turnRunMs, 0, kMaxTtlMs, false))
            return std::nullopt;
        auto missed = j.find("missed");
        // Unlike the two numbers above, missed is required: a rejoin that missed nothing has to
        // send [].
        if (missed == j.end() || !missed->is_array() || missed->size() > kMaxMissedEvents) {
            r.Fail("missed must be an array of at most " + std::to_string(kMaxMissedEvents) + " events");
            return std::nullopt;
        }
        for (const auto& e : *missed) {
            if (!e.is_object() || e.value("op", "") != "event") {
                r.Fail("missed entries must be events");
                return std::nullopt;
            }
            Reader er(e);
            Event ev;
            if (!ReadEvent(ev, er)) {
                r.Fail("missed entries: " + er.Error());
                return std::nullopt;
            }
            // Appended in the order of the array, so the events stay in the order they were sent.
            m.missed.push_back(std::move(ev));
        }
        // Optional: absent leaves m.match empty. A null is refused, however, because
        // ReadMatchSoFar wants an object. It gets the outer reader, since its reasons carry their
        // own prefix.
        if (auto match = j.find("match"); match != j.end()) {
            MatchSoFar so;
            if (!ReadMatchSoFar(*match, so, r)) return std::nullopt;
            m.match = std::move(so);
        }
        return m;
    }
    r.Fail("unknown op");
    return std::nullopt;
}

}  // namespace

// These two words have to stay the ones ReadReceivers accepts.
const char* ReceiversName(Receivers r) { return r == Receivers::All ? "all" : "others"; }

// Uses the same length limits as the name member of create, join and rejoin, counted in code
// points, not bytes.
bool ValidRoomName(const std::string& name) { return detail::PrintableText(name, 1, kMaxRoomNameChars); }

// std::visit needs a handler for each alternative, so an op added to the variant won't compile
// until it is named here. The compiler doesn't check the spelling, though: each name must equal
// the text ReadClientOp compares with, or the frame comes back as "unknown op".
const char* OpName(const ClientOp& op) {
    return std::visit(Overload{[](const JoinLobby&) { return "joinLobby"; },
                               [](const JoinRandom&) { return "joinRandom"; },
                               [](const Create&) { return "create"; }, [](const Join&) { return "join"; },
                               [](const Leave&) { return "leave"; }, [](const Raise&) { return "raise"; },
                               [](const Ping&) { return "ping"; }, [](const Rejoin&) { return "rejoin"; }},
                      op);
}

// The same pairing holds with ReadServerOp. The name "event" also stands in SerializeEvent and in
// the missed list, so a change to it has to be made there too.
const char* OpName(const ServerOp& op) {
    return std::visit(
        Overload{[](const Connected&) { return "connected"; }, [](const JoinedLobby&) { return "joinedLobby"; },
                 [](const Joined&) { return "joined"; }, [](const JoinRandomFailed&) { return "joinRandomFailed"; },
                 [](const Created&) { return "created"; }, [](const CreateFailed&) { return "createFailed"; },
                 [](const JoinFailed&) { return "joinFailed"; }, [](const Left&) { return "left"; },
                 [](const Event&) { return "event"; }, [](const PlayerJoined&) { return "playerJoined"; },
                 [](const PlayerLeft&) { return "playerLeft"; }, [](const Pong&) { return "pong"; },
                 [](const Disconnected&) { return "disconnected"; }, [](const Error&) { return "error"; },
                 [](const Refused&) { return "refused"; }, [](const PlayerAway&) { return "playerAway"; },
                 [](const PlayerBack&) { return "playerBack"; }, [](const Rejoined&) { return "rejoined"; },
                 [](const RejoinFailed&) { return "rejoinFailed"; }},
        op);
}

Parsed<ClientMessage> ParseClientMessage(std::string_view frame, size_t maxFrameBytes) {
    // An empty result isn't an error: it means the quick reader left the frame to the full one,
    // which then gives the value or the reason. The order matters for speed, not for the outcome.
    if (auto plain = detail::ReadPlainRaise(frame, maxFrameBytes)) {
        // Copied before the move, since the next line initialises its members from left to right
        // and plain has been moved from by the time the id is needed.
        auto id = plain->id;
        return Parsed<ClientMessage>{std::move(plain), std::string(), id};
    }
    return detail::ParseFrame<ClientMessage, ClientOp>(frame, maxFrameBytes, kMaxNesting, ReadClientOp);
}

Parsed<ServerMessage> ParseServerMessage(std::string_view frame, size_t maxFrameBytes) {
    // There is no quick path here, because ReadPlainRaise reads client raises.
    return detail::ParseFrame<ServerMessage, ServerOp>(frame, maxFrameBytes, kMaxNesting, ReadServerOp);
}

std::string Serialize(const ClientMessage& message) {
    // The double braces make an object with one member, to which the handlers below add theirs.
    json j = {{"op", OpName(message.op)}};
    std::visit(Overload{[](const JoinLobby&) {}, [](const Leave&) {}, [](const Ping&) {},
                        [&](const JoinRandom& m) {
                            j["props"] = PropsJson(m.props);
                            j["maxPlayers"] = m.maxPlayers;
                        },
                        [&](const Create& m) {
                            // Each setting is written even at its default, so the frame's meaning
                            // doesn't depend on both ends having the same defaults.
                            j["name"] = m.name;
                            j["maxPlayers"] = m.maxPlayers;
                            j["open"] = m.open;
                            j["visible"] = m.visible;
                            j["playerTtlMs"] = m.playerTtlMs;
                            j["emptyRoomTtlMs"] = m.emptyRoomTtlMs;
                            j["props"] = PropsJson(m.props);
                            j["lobbyProps"] = m.lobbyProps;
                            j["publishUserId"] = m.publishUserId;
                        },
                        [&](const Join& m) { j["name"] = m.name; },
                        [&](const Rejoin& m) {
                            j["name"] = m.name;
                            j["token"] = m.token;
                            // A negative count is left out because ReadClientOp would refuse it.
                            if (m.eventsHeard >= 0) j["eventsHeard"] = m.eventsHeard;
                        },
                        [&](const Raise& m) {
                            j["code"] = m.code;
                            j["content"] = m.content;
                            j["to"] = ReceiversName(m.to);
                        }},
               message.op);
    return detail::DumpFrame(j, message.id);
}

std::string Serialize(const ServerMessage& message) {
    // Events leave here, before a document is made. SerializeEvent skips OpName and DumpFrame, so
    // a change to how frames are written has to be repeated there.
    if (const auto* event = std::get_if<Event>(&message.op)) return SerializeEvent(*event, message.id);
    json j = {{"op", OpName(message.op)}};
    std::visit(Overload{[](const Connected&) {}, [](const JoinedLobby&) {}, [](const Created&) {},
                        [](const Left&) {}, [](const Pong&) {},
                        [&](const Joined& m) {
                            j["actor"] = m.actor;
                            j["room"] = RoomJson(m.room);
                            // The grace time goes with the token: without a token neither is sent,
                            // even if the grace time isn't 0.
                            if (!m.rejoinToken.empty()) {
                j["rejoinToken"] = m.rejoinToken;
                j["rejoinGraceMs"] = m.rejoinGraceMs;
            }
                        },
                        [&](const Rejoined& m) {
                            j["actor"] = m.actor;
                            j["room"] = RoomJson(m.room);
                            // Starts as an array so that an empty list is sent as [], which the
                            // reader requires. Each entry repeats "op":"event" because the reader
                            // checks for it, and carries no id.
                            json missed = json::array();
                            for (const auto& e : m.missed)
                                missed.push_back({{"op", "event"}, {"code", e.code}, {"content", e.content}, {"actor", e.actor}});
                            j["missed"] = std::move(missed);
                            // Below 0 means unknown for both numbers; they are left out because
                            // the reader accepts nothing under 0.
                            if (m.raisesHeard >= 0) j["raisesHeard"] = m.raisesHeard;
                            if (m.turnRunMs >= 0) j["turnRunMs"] = m.turnRunMs;
                            // Left out when there is no match, as a null would make the reader
                            // refuse the whole reply.
                            if (m.match) j["match"] = MatchSoFarJson(*m.match);
                        },
                        [&](const RejoinFailed& m) { j["reason"] = m.reason; },
                        [&](const PlayerAway& m) {
                            j["actor"] = m.actor;
                            j["graceMs"] = m.graceMs;
                        },
                        [&](const PlayerBack& m) { j["actor"] = m.actor; },
                        [&](const JoinRandomFailed& m) { j["reason"] = m.reason; },
                        [&](const CreateFailed& m) { j["reason"] = m.reason; },
                        [&](const JoinFailed& m) { j["reason"] = m.reason; },
                        [&](const Error& m) { j["reason"] = m.reason; },
                        [&](const Disconnected& m) { j["cause"] = m.cause; },
                        [&](const Refused& m) {
                            j["code"] = m.code;
                            j["reason"] = m.reason;
                        },
                        [&](const Event& m) {
                            j["code"] = m.code;
                            j["content"] = m.content;
                            j["actor"] = m.actor;
                        },
                        [&](const PlayerJoined& m) {
                            j["actor"] = m.actor;
                            j["userId"] = m.userId;
                        },
                        [&](const PlayerLeft& m) {
                            // Both members are required by the reader, so master is written even
                            // when it is 0.
                            j["actor"] = m.actor;
                            j["master"] = m.master;
                        }},
               message.op);
    // The library sorts members by name when it writes them, so neither the order of the
    // assignments above nor adding the id last affects the text.
    return detail::DumpFrame(j, message.id);
}

}  // namespace korvish::protocol
