/*
 * Turns each directory operation into one command run through the Node, keeping no state here, so
 * that the nodes share one view of the rooms. List writes a room under an index key for each
 * subset of its lobby properties, and Claim looks up the single key of the properties wanted; both
 * build it with IndexKey and must agree on its text. ClaimName has to come before List, as the
 * list script refuses a room whose name this node does not hold.
 */
#include "server/cluster/Directory.h"

#include "server/cluster/Scripts.h"

namespace korvish::cluster {

namespace {

std::string Hex(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Length-prefixed so that no two different combinations give one text.
std::string Signature(int maxPlayers, const std::map<std::string, std::string>& props) {
    std::string s = std::to_string(maxPlayers);
    // The map's sorted order gives equal properties equal text: maximum 4 with map=x becomes
    // "4|3:map1:x".
    for (const auto& [k, v] : props) s += "|" + std::to_string(k.size()) + ":" + k + std::to_string(v.size()) + ":" + v;
    return s;
}

std::string Script(const char* body) { return std::string(kUnlistFunction) + body; }

}  // namespace

std::string IndexKey(int maxPlayers, const std::map<std::string, std::string>& props) {
    return "korvish:idx:" + Hex(Signature(maxPlayers, props));
}

bool Directory::ClaimName(const std::string& name) {
    return node.Command({"EVAL", Script(kClaimNameBody), "0", name, node.id()}).integer == 1;
}

void Directory::ReleaseName(const std::string& name) {
    node.Command({"EVAL", Script(kReleaseNameBody), "0", name, node.id()});
}

std::optional<std::string> Directory::OwnerOf(const std::string& name) {
    RedisValue v = node.Command({"GET", "korvish:room:" + name});
    if (v.kind != RedisValue::Kind::Text) return std::nullopt;
    return v.text;
}

void Directory::List(const std::string& name, int maxPlayers, const std::map<std::string, std::string>& lobby,
                     int free) {
    std::vector<std::string> args{"EVAL", Script(kListBody), "0", name, node.id()};
    // The script still runs with 0, so an earlier listing is removed.
    if (lobby.size() > kMaxIndexedLobbyProps) free = 0;
    args.push_back(std::to_string(free));
    if (free > 0) {
        std::vector<std::pair<std::string, std::string>> entries(lobby.begin(), lobby.end());
        // Two properties give masks 0 to 3, hence four subsets (the empty one included) and eight
        // keys; four properties give 32.
        for (unsigned mask = 0; mask < (1u << entries.size()); ++mask) {
            std::map<std::string, std::string> subset;
            for (size_t i = 0; i < entries.size(); ++i)
                if (mask & (1u << i)) subset.insert(entries[i]);
            args.push_back(IndexKey(maxPlayers, subset));
            // Found by claims that accept any maximum.
            args.push_back(IndexKey(0, subset));
        }
    }
    node.Command(args);
}

std::optional<RoomPlace> Directory::Claim(int maxPlayers, const std::map<std::string, std::string>& wanted) {
    RedisValue v = node.Command({"EVAL", Script(kClaimBody), "1", IndexKey(maxPlayers, wanted)});
    if (v.kind != RedisValue::Kind::Array || v.items.size() != 2) return std::nullopt;
    return RoomPlace{v.items[0].text, v.items[1].text};
}

}  // namespace korvish::cluster
