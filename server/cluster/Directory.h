#pragma once
// The room directory shared by the nodes: room names unique across nodes, and the open rooms by
// their lobby properties so that a random join on one node finds a room on another. Taking a
// place is one Redis script: two joiners never both get the last place.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/cluster/Node.h"

namespace korvish::cluster {

// A room found by a random join: the node that holds it and its name.
struct RoomPlace {
    std::string node;
    std::string name;
};

// Rooms listing more lobby properties than this are found by random joins on their own node only
// (every combination of the listed properties is an index).
constexpr size_t kMaxIndexedLobbyProps = 4;

class Directory {
public:
    explicit Directory(Node& node) : node(node) {}

    // True when the name is now this node's; false when a room of that name exists on any node.
    bool ClaimName(const std::string& name);
    // Gives the name up (and unlists the room).
    void ReleaseName(const std::string& name);
    // The node holding the room of that name.
    std::optional<std::string> OwnerOf(const std::string& name);
    // Lists the room for random joins with `free` places (0 takes it off the lists). `lobby` holds
    // the lobby-listed properties with their values.
    void List(const std::string& name, int maxPlayers, const std::map<std::string, std::string>& lobby, int free);
    // Takes one place of the oldest open room whose lobby properties hold `wanted` and whose
    // maximum is `maxPlayers` (0: any).
    std::optional<RoomPlace> Claim(int maxPlayers, const std::map<std::string, std::string>& wanted);

private:
    Node& node;
};

// The index key of one combination of lobby properties and a maximum of players.
std::string IndexKey(int maxPlayers, const std::map<std::string, std::string>& props);

}  // namespace korvish::cluster
