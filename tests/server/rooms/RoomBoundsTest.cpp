// What one player can take of the room service: rooms open at once, how long a place or an empty
// room is kept, requests over all its connections; and random joins through the index of open
// rooms, which must find what a look at every room would.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "server/rooms/Registry.h"
#include "server/rooms/RoomSession.h"
#include "server/util/RateLimiter.h"

namespace r = korvish::rooms;
namespace p = korvish::protocol;
using nlohmann::json;

namespace {

class Collect : public r::Peer {
public:
    void Deliver(r::Frame frame) override { frames.push_back(json::parse(*frame)); }
    std::vector<json> Ops(const std::string& op) {
        std::vector<json> out;
        for (auto& f : frames)
            if (f["op"] == op) out.push_back(f);
        frames.clear();
        return out;
    }
    std::vector<json> frames;
};

struct Player {
    std::shared_ptr<Collect> peer = std::make_shared<Collect>();
    r::Client client;
};

Player Make(uint64_t conn, int32_t user) {
    Player pl;
    pl.client = {conn, user, pl.peer};
    return pl;
}

p::Create Room(const std::string& name, int64_t playerTtl = 0, int64_t emptyTtl = 0) {
    p::Create c;
    c.name = name;
    c.playerTtlMs = playerTtl;
    c.emptyRoomTtlMs = emptyTtl;
    return c;
}

}  // namespace

TEST(RoomBounds, OnePlayerKeepsSoManyRoomsOpenAtOnce) {
    r::RegistrySettings settings;
    settings.maxRoomsPerPlayer = 3;
    r::Registry reg(settings);
    Player a = Make(1, 100);
    // Each room is left at once and kept empty for a while: the creates of one player add up.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reg.Create(a.client, Room("A" + std::to_string(i), 0, 1000), std::nullopt, 0));
        reg.Leave(a.client, std::nullopt, 0);
    }
    EXPECT_FALSE(reg.Create(a.client, Room("A3", 0, 1000), std::nullopt, 0));
    auto failed = a.peer->Ops("createFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0]["reason"].get<std::string>().find("too many rooms"), std::string::npos);
    // Another player is not held up by it.
    Player b = Make(2, 200);
    EXPECT_TRUE(reg.Create(b.client, Room("B0"), std::nullopt, 0));
    // Once the empty rooms have closed, the player may create again.
    reg.Expire(1000);
    EXPECT_EQ(reg.RoomCount(), 1u);
    EXPECT_TRUE(reg.Create(a.client, Room("A3", 0, 1000), std::nullopt, 1000));
}

TEST(RoomBounds, TheTimesAClientAsksForAreCutToTheServicesLongest) {
    r::RegistrySettings settings;
    settings.maxPlayerTtlMs = 500;
    settings.maxEmptyRoomTtlMs = 700;
    r::Registry reg(settings);
    const int64_t day = p::kMaxTtlMs;
    Player a = Make(1, 100), b = Make(2, 200);
    ASSERT_TRUE(reg.Create(a.client, Room("T", day, day), std::nullopt, 0));
    reg.Join(b.client, {"T"}, std::nullopt, 0);
    a.peer->Ops("");
    // The dropped player's place goes at the service's longest, not a day later.
    reg.Drop(2, 1000);
    reg.Expire(1499);
    EXPECT_TRUE(a.peer->Ops("playerLeft").empty());
    reg.Expire(1500);
    EXPECT_EQ(a.peer->Ops("playerLeft").size(), 1u);
    // And so does the empty room.
    reg.Leave(a.client, std::nullopt, 2000);
    reg.Expire(2699);
    EXPECT_EQ(reg.RoomCount(), 1u);
    reg.Expire(2700);
    EXPECT_EQ(reg.RoomCount(), 0u);
    // Shorter asks stand as they are.
    ASSERT_TRUE(reg.Create(a.client, Room("U", 0, 100), std::nullopt, 3000));
    reg.Leave(a.client, std::nullopt, 3000);
    reg.Expire(3100);
    EXPECT_EQ(reg.RoomCount(), 0u);
}

TEST(RoomBounds, APlayersConnectionsCreateRoomsFromOneBudget) {
    r::RegistrySettings unbounded;
    unbounded.maxRoomsPerPlayer = 0;
    r::Registry reg(unbounded);
    r::SessionSettings settings;
    settings.createRate = 1;
    settings.createBurst = 4;
    korvish::util::RateLimiter perPlayer(settings.createRate, settings.createBurst);
    // Three connections of one player, then one of another player.
    std::vector<Player> conns = {Make(1, 100), Make(2, 100), Make(3, 100), Make(4, 200)};
    std::vector<std::unique_ptr<r::RoomSession>> sessions;
    for (auto& c : conns) sessions.push_back(std::make_unique<r::RoomSession>(reg, settings, c.client, nullptr, &perPlayer));
    int n = 0;
    auto create = [&](size_t i, int64_t now) {
        std::string name = "C" + std::to_string(n++);
        EXPECT_TRUE(sessions[i]->Frame(R"({"op":"create","name":")" + name + R"(","id":1})", now));
        EXPECT_TRUE(sessions[i]->Frame(R"({"op":"leave"})", now));
        return conns[i].peer->Ops("created").size() == 1;
    };
    int made = 0;
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < 3; ++i) made += create(i, 0);
    EXPECT_EQ(made, 4) << "three connections made more rooms than one burst";
    for (size_t i = 0; i < 3; ++i) {
        auto failed = conns[i].peer->Ops("createFailed");
        for (const auto& f : failed) EXPECT_EQ(f["reason"], "too many rooms created; wait a moment");
    }
    EXPECT_TRUE(create(3, 0)) << "another player is not held up";
    // Other requests are not counted against it, and the budget refills for the player as a whole.
    for (int i = 0; i < 20; ++i) sessions[0]->Frame(R"({"op":"ping"})", 0);
    EXPECT_EQ(conns[0].peer->Ops("pong").size(), 20u);
    EXPECT_TRUE(create(1, 1000));
    EXPECT_FALSE(create(2, 1000));
    // A create that makes no room (its name is taken) takes nothing from the budget.
    ASSERT_TRUE(sessions[3]->Frame(R"({"op":"create","name":"taken"})", 0));
    for (int i = 0; i < 10; ++i) sessions[0]->Frame(R"({"op":"create","name":"taken"})", 5000);
    conns[0].peer->Ops("");
    EXPECT_TRUE(create(0, 5000));
}

// Random joins find the oldest open room that matches, as a look through every room would, while
// rooms open, fill, empty and close.
TEST(RoomBounds, RandomJoinsTakeTheOldestMatchingRoomAmongMany) {
    r::RegistrySettings settings;
    settings.maxRoomsPerPlayer = 0;
    r::Registry reg(settings);
    struct Model {
        int seq;
        int size;
        p::Props props;
        std::vector<std::string> lobby;
        bool visible;
        int members;
    };
    std::map<std::string, Model> rooms;                  // what the registry should hold
    std::vector<std::pair<r::Client, std::string>> seated;  // who sits where
    std::mt19937 rng(7);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto expected = [&](const p::JoinRandom& want) {
        const std::pair<const std::string, Model>* best = nullptr;
        for (const auto& entry : rooms) {
            const Model& m = entry.second;
            if (!m.visible || m.members >= m.size) continue;
            if (want.maxPlayers != 0 && m.size != want.maxPlayers) continue;
            bool match = true;
            for (const auto& [k, v] : want.props) {
                bool listed = std::find(m.lobby.begin(), m.lobby.end(), k) != m.lobby.end();
                auto it = m.props.find(k);
                match = match && listed && it != m.props.end() && it->second == v;
            }
            if (match && (!best || m.seq < best->second.seq)) best = &entry;
        }
        return best ? best->first : std::string();
    };
    uint64_t conn = 1;
    int joins = 0, matched = 0;
    for (int step = 0; step < 4000; ++step) {
        int what = pick(10);
        if (what < 3) {
            Player owner = Make(conn, static_cast<int32_t>(conn));
            ++conn;
            p::Create c;
            c.name = "R" + std::to_string(step);
            c.maxPlayers = 1 + pick(3);
            c.visible = pick(8) != 0;
            c.props = {{"map", std::to_string(pick(3))}, {"city", std::to_string(pick(4))}};
            if (pick(2)) c.props["mode"] = "x";
            for (const char* k : {"map", "city", "mode", "nothing", "map"})
                if (pick(3)) c.lobbyProps.push_back(k);
            ASSERT_TRUE(reg.Create(owner.client, c, std::nullopt, 0));
            rooms[c.name] = {step, c.maxPlayers, c.props, c.lobbyProps, c.visible, 1};
            seated.emplace_back(owner.client, c.name);
        } else if (what < 6 && !seated.empty()) {
            size_t i = static_cast<size_t>(pick(static_cast<int>(seated.size())));
            auto [client, name] = seated[i];
            seated.erase(seated.begin() + static_cast<std::ptrdiff_t>(i));
            reg.Leave(client, std::nullopt, 0);
            if (--rooms[name].members == 0) rooms.erase(name);  // closes as soon as it is empty
        } else {
            p::JoinRandom want;
            want.maxPlayers = pick(4);
            if (pick(4)) want.props["map"] = std::to_string(pick(3));
            if (pick(2)) want.props["city"] = std::to_string(pick(4));
            if (!pick(5)) want.props["mode"] = "x";
            if (!pick(9)) want.props["nothing"] = "1";
            Player joiner = Make(conn, static_cast<int32_t>(conn));
            ++conn;
            reg.JoinRandom(joiner.client, want, std::nullopt, 0);
            std::string got;
            for (const auto& f : joiner.peer->frames)
                if (f["op"] == "joined") got = f["room"]["name"];
            ++joins;
            ASSERT_EQ(got, expected(want)) << "step " << step;
            if (got.empty()) continue;
            ++matched;
            ++rooms[got].members;
            seated.emplace_back(joiner.client, got);
        }
    }
    EXPECT_EQ(reg.RoomCount(), rooms.size());
    // The walk saw both outcomes often.
    EXPECT_GT(matched, joins / 10);
    EXPECT_LT(matched, joins * 9 / 10);
}
