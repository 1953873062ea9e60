#pragma once
// The room service's messages (`/korvish/rooms`): one JSON object per WebSocket text frame, named
// by "op". Each side reads a frame once, at the boundary, into one of the typed records below and
// works with the record from then on; each record serialises back to exactly one frame.
//
//   Client -> server: ClientMessage = optional "id" + one of JoinLobby, JoinRandom, Create, Join,
//                     Leave, Raise, Ping, Rejoin.
//   Server -> client: ServerMessage = optional "id" (echoed from the request it answers) + one of
//                     Connected, JoinedLobby, Joined, JoinRandomFailed, Created, CreateFailed,
//                     JoinFailed, Left, Event, PlayerJoined, PlayerLeft, Pong, Disconnected,
//                     Error, Refused, PlayerAway, PlayerBack, Rejoined, RejoinFailed.
//
// Reading is strict: a wrong type, a required member missing or a value out of bounds gives a
// Parsed with `error` set (a short reason that never quotes the input) and, when the frame's "id"
// was readable, that id, so the answer can echo it. Members a reader does not know are ignored.
//
//   auto in = protocol::ParseClientMessage(frameText);
//   if (!in.ok()) send(protocol::Serialize({in.id, protocol::Error{in.error}}));
//   else std::visit(handler, in->op);
//
// Room names: 1..64 printable characters. Properties: text to text, at most kMaxProps entries.
// Event contents: a JSON array of at most kMaxContentEntries entries; the whole frame is bounded
// by the `maxFrameBytes` the caller gives (the transport refuses larger frames before this).
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/protocol/Parsed.h"

namespace korvish::protocol {

using Props = std::map<std::string, std::string>;

constexpr size_t kMaxRoomNameChars = 64;
constexpr size_t kMaxProps = 16;
constexpr size_t kMaxPropKeyChars = 32;
constexpr size_t kMaxPropValueChars = 128;
constexpr int kMaxPlayersLimit = 16;
constexpr int64_t kMaxTtlMs = 24 * 3600 * 1000LL;   // a day
constexpr size_t kMaxContentEntries = 64;
constexpr size_t kMaxNesting = 8;                   // of a whole frame
constexpr size_t kMaxReasonChars = 160;
constexpr size_t kDefaultMaxFrameBytes = 4096;
constexpr size_t kMaxRejoinTokenChars = 128;
// Events a rejoin hands back at most (the server keeps no more per room).
constexpr size_t kMaxMissedEvents = 256;

enum class Receivers { Others, All };
const char* ReceiversName(Receivers r);

// ---- client -> server ----
struct JoinLobby {};
// An open, visible, not full room whose lobby-listed properties hold every pair of `props` and
// whose maxPlayers equals `maxPlayers` (0: any).
struct JoinRandom {
    Props props;
    int maxPlayers = 0;
};
// Defaults are a two-player room, open and visible, that frees a departed player's place at once
// and closes as soon as it is empty.
struct Create {
    std::string name;                       // required
    int maxPlayers = 2;                     // 1..kMaxPlayersLimit
    bool open = true;
    bool visible = true;
    int64_t playerTtlMs = 0;                // 0..kMaxTtlMs
    int64_t emptyRoomTtlMs = 0;             // 0..kMaxTtlMs
    Props props;
    std::vector<std::string> lobbyProps;    // names of `props` that random join may match
    bool publishUserId = true;
};
struct Join {
    std::string name;                       // required
};
struct Leave {};
struct Raise {
    int code = 0;                           // 0..255, required
    nlohmann::json content = nlohmann::json::array();  // an array, required
    Receivers to = Receivers::Others;
};
struct Ping {};
// Takes back the seat a lost connection left in a match room, with the token its `joined` gave.
struct Rejoin {
    std::string name;                       // required
    std::string token;                      // required
    // Events the client has had in the room since it was joined (−1: not told). The server hands
    // back, with the missed ones, those it sent after them to a connection that then died.
    int64_t eventsHeard = -1;
};

using ClientOp = std::variant<JoinLobby, JoinRandom, Create, Join, Leave, Raise, Ping, Rejoin>;
struct ClientMessage {
    std::optional<int64_t> id;
    ClientOp op;
};

// ---- server -> client ----
struct Player {
    int actor = 0;
    int32_t userId = 0;      // -1 when the room does not publish user numbers
};
struct RoomInfo {
    std::string name;
    Props props;             // every custom property of the room
    int maxPlayers = 0;
    int master = 0;          // actor of the master client
    std::vector<Player> players;   // in actor order
};
struct Connected {};
struct JoinedLobby {};
struct Joined {
    int actor = 0;
    RoomInfo room;
    std::string rejoinToken;   // match rooms only; empty: none (not sent)
    int64_t rejoinGraceMs = 0; // how long the seat is held for a rejoin (sent with the token)
};
struct JoinRandomFailed { std::string reason; };
struct Created {};
struct CreateFailed { std::string reason; };
struct JoinFailed { std::string reason; };
struct Left {};
struct Event {
    int code = 0;
    nlohmann::json content = nlohmann::json::array();
    int actor = 0;           // the sender
};
struct PlayerJoined {
    int actor = 0;
    int32_t userId = 0;
};
struct PlayerLeft {
    int actor = 0;
    int master = 0;          // the master client after the departure (0: nobody left)
};
struct Pong {};
struct Disconnected { std::string cause; };
struct Error { std::string reason; };
struct Refused {
    int code = 0;            // the refused event's code
    std::string reason;
};
// A player's connection was lost; its seat is kept for `graceMs`.
struct PlayerAway {
    int actor = 0;
    int64_t graceMs = 0;
};
struct PlayerBack {
    int actor = 0;
};
// A match in play as the room's referee holds it: what a device that lost its own copy (a game
// started again) needs to lay the board and open the match screens.
constexpr size_t kMaxMovesSoFar = 36;   // a move fills a cell of the 6x6 board
struct MatchSoFar {
    struct Player {
        int actor = 0;
        int32_t userId = 0;
        std::string alias;        // as its SetEnemyAvatar showed it; "" until it did
        int32_t avatarId = 0;     // its design (0: not shown yet)
    };
    struct Move {                 // a PlaceAndRotate's contents
        int row = 0;
        int column = 0;
        std::string quadrant;
        int angle = 0;
    };
    int32_t matchId = 0;
    std::string city;
    int white = 0;            // White's actor; White moves first
    int turn = 0;             // the actor that must act now (0: the match is decided)
    bool mustPass = false;    // that actor has placed and owes the ChangeTurn
    bool timerSent = false;   // that actor's StartEnemyTimer of the open turn was relayed
    std::vector<Player> players;   // in actor order
    std::vector<Move> moves;       // every move so far, in order
};

// The seat taken back: the room as in `joined` and every event raised to the player while it
// was away, in order.
struct Rejoined {
    int actor = 0;
    RoomInfo room;
    std::vector<Event> missed;
    // How many `raise` requests of this seat the server has taken since it was joined (−1: not
    // told): a client resends those it sent after them, which a dead connection swallowed.
    int64_t raisesHeard = -1;
    // How long the turn being played has run by the server's clock (−1: no turn runs), so the
    // device shows the time the other one does.
    int64_t turnRunMs = -1;
    // The match so far, once the web API has started it (nullopt before).
    std::optional<MatchSoFar> match;
};
struct RejoinFailed { std::string reason; };

using ServerOp = std::variant<Connected, JoinedLobby, Joined, JoinRandomFailed, Created, CreateFailed, JoinFailed,
                              Left, Event, PlayerJoined, PlayerLeft, Pong, Disconnected, Error, Refused, PlayerAway,
                              PlayerBack, Rejoined, RejoinFailed>;
struct ServerMessage {
    std::optional<int64_t> id;
    ServerOp op;
};

// The "op" name of each record, as on the wire.
const char* OpName(const ClientOp& op);
const char* OpName(const ServerOp& op);

Parsed<ClientMessage> ParseClientMessage(std::string_view frame, size_t maxFrameBytes = kDefaultMaxFrameBytes);
Parsed<ServerMessage> ParseServerMessage(std::string_view frame, size_t maxFrameBytes = 64 * 1024);

std::string Serialize(const ClientMessage& message);
std::string Serialize(const ServerMessage& message);

// True when `name` is a valid room name.
bool ValidRoomName(const std::string& name);

}  // namespace korvish::protocol
