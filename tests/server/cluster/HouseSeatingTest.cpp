// Seating the house in a room of another node, on a real Redis (KORVISH_TEST_REDIS; skipped
// without it): two nodes, each with its registry; the player waits in a room of node A and node B
// finds it and asks A to seat the house there. A's answer comes back as it is; a request that
// reaches A after its deadline is refused without seating anyone; a request to a node that does
// not answer ends at its deadline; and with A gone, B's request is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <unistd.h>

#include "server/cluster/Directory.h"
#include "server/cluster/Node.h"
#include "server/rooms/ClusterRooms.h"
#include "server/rooms/Registry.h"

using namespace korvish;
using namespace std::chrono_literals;
using Seating = rooms::ClusterRooms::Seating;

namespace {

class NullPeer : public rooms::Peer {
public:
    void Deliver(rooms::Frame) override {}
};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(HouseSeating, TheRoomsNodeSeatsOrRefusesAndASilentNodeLeavesItUnansweredAtItsDeadline) {
    const char* url = std::getenv("KORVISH_TEST_REDIS");
    if (!url || !*url)
        GTEST_SKIP() << "KORVISH_TEST_REDIS is not set, so seating across nodes is NOT tested here; "
                        "scripts/test starts a private server and sets it";
    auto address = *cluster::ParseRedisUrl(url);
    auto nodeA = std::make_unique<cluster::Node>(address);
    cluster::Node nodeB(address);
    rooms::Registry registryA, registryB;
    auto roomsA = std::make_unique<rooms::ClusterRooms>(registryA, *nodeA);
    rooms::ClusterRooms roomsB(registryB, nodeB);
    std::atomic<int> asked{0};
    std::atomic<bool> seats{true};
    std::string seenRoom, seenCity;
    int seenCaller = 0, seenMatch = 0, seenCount = 0;
    roomsA->SetHouseSeater([&](const std::string& room, int32_t caller, int32_t matchId, const std::string& city,
                               int matchCount) {
        seenRoom = room, seenCaller = caller, seenMatch = matchId, seenCity = city, seenCount = matchCount;
        ++asked;
        return seats.load();
    });
    roomsA->Attach();
    roomsB.Attach();
    nodeA->Start();
    nodeB.Start();

    // The player waits alone in a closed room of node A.
    const std::string name = "HouseSeat" + std::to_string(::getpid());
    rooms::Client player{1, 66, std::make_shared<NullPeer>()};
    roomsA->Opened(player);
    protocol::Create create;
    create.name = name;
    create.maxPlayers = 2;
    create.open = false;
    create.visible = false;
    create.props = {{"map", "4"}};
    ASSERT_TRUE(roomsA->Handle(player, "", protocol::ClientMessage{std::nullopt, create}, NowMs()));
    ASSERT_TRUE(registryA.HasRoom(name));

    rooms::MatchRoomCheck found = roomsB.FindHouseRoomElsewhere(66);
    EXPECT_EQ(found.status, rooms::MatchRoomCheck::Status::Ok);
    EXPECT_EQ(found.room, name);
    EXPECT_EQ(found.map, "4");
    EXPECT_EQ(roomsB.FindHouseRoomElsewhere(67).status, rooms::MatchRoomCheck::Status::NoRoom);

    struct Case {
        const char* what;
        bool seats;
        int waitMs;
        Seating expected;
        int askedAfter;
    };
    const Case cases[] = {
        {"seated", true, 3000, Seating::Seated, 1},
        {"refused by the room's node", false, 3000, Seating::Refused, 2},
        // A deadline already past as it is sent stands for a request that took longer than its
        // deadline on its way: refused on arrival, the seater not asked.
        {"past its deadline on arrival", true, -200, Seating::Refused, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seats = c.seats;
        EXPECT_EQ(roomsB.SeatHouseElsewhere(name, 66, 501, "4", 7, c.waitMs), c.expected);
        EXPECT_EQ(asked.load(), c.askedAfter);
    }
    EXPECT_EQ(seenRoom, name);
    EXPECT_EQ(seenCaller, 66);
    EXPECT_EQ(seenMatch, 501);
    EXPECT_EQ(seenCity, "4");
    EXPECT_EQ(seenCount, 7);

    // A node that holds a room name but does not answer (as one that hangs): the request ends
    // unanswered once its deadline and the answer's slack are over.
    cluster::Node silent(address);
    silent.Handle("ask", [](const std::string&, const nlohmann::json&) {});
    silent.Start();
    const std::string silentRoom = name + "-silent";
    ASSERT_TRUE(cluster::Directory(silent).ClaimName(silentRoom));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(roomsB.SeatHouseElsewhere(silentRoom, 66, 502, "4", 7, 300), Seating::NoAnswer);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 10s) << "the request did not end at its deadline";

    // The room's node stopped: its rooms left the directory with it, and the request is refused
    // at once.
    roomsA.reset();  // stops node A
    EXPECT_EQ(roomsB.SeatHouseElsewhere(name, 66, 503, "4", 7, 300), Seating::Refused);
    EXPECT_EQ(asked.load(), 2);
    nodeA.reset();
    silent.Stop();
}

}  // namespace
