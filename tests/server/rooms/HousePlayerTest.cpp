// The house player against a registry without sockets: it sits down opposite a lone player in
// the disguise, answers the loading handshake, and plays each of its turns as the game's own
// computer would in a disguised match, at the game's pace (or a test's shorter one), through the
// referee like any connection; it leaves once its player has left.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>

#include "server/rooms/HousePlayer.h"
#include "server/rooms/Registry.h"
#include "shared/protocol/MatchMessages.h"

namespace r = korvish::rooms;
namespace p = korvish::protocol;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// The human's connection: frames as they arrive, each with its arrival time.
class Human : public r::Peer {
public:
    void Deliver(r::Frame frame) override {
        {
            std::lock_guard lock(mutex);
            frames.push_back({json::parse(*frame), Clock::now()});
        }
        arrived.notify_all();
    }
    // The next event of `code` from `actor` within `patience`, skipping others; refusals fail.
    std::optional<std::pair<json, Clock::time_point>> Event(int code, int actor, std::chrono::seconds patience) {
        std::unique_lock lock(mutex);
        auto until = Clock::now() + patience;
        for (;;) {
            while (next < frames.size()) {
                auto& [f, at] = frames[next++];
                EXPECT_NE(f["op"], "refused") << f.dump();
                if (f["op"] == "event" && f["code"] == code && f["actor"] == actor) return std::make_pair(f, at);
            }
            if (arrived.wait_until(lock, until) == std::cv_status::timeout && next >= frames.size()) return std::nullopt;
        }
    }
    bool Saw(const std::string& op) {
        std::lock_guard lock(mutex);
        for (auto& [f, at] : frames)
            if (f["op"] == op) return true;
        return false;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<json, Clock::time_point>> frames;
    size_t next = 0;
};

void Raise(r::Registry& rooms, const r::Client& c, int code, json content) {
    p::Raise m;
    m.code = code;
    m.content = std::move(content);
    m.to = p::MatchEventReceivers(code);
    rooms.Raise(c, m, std::nullopt, NowMs());
}

TEST(HousePlayer, SitsDownInTheDisguiseAndPlaysAtTheGamesPace) {
    struct Case {
        const char* name;
        int64_t pacePercent;
        double leastToMove, mostToMove;  // seconds from the player's ChangeTurn to the house's move
    };
    // The game's pace: 3 s, then 3-10 s more (the Rasht computer decides at once); a test's: none.
    const Case cases[] = {{"the game's pace", 100, 6.0, 13.5}, {"no waits", 0, 0.0, 1.0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r::Registry rooms;
        auto human = std::make_shared<Human>();
        r::Client player{1, 66, human};
        p::Create create;
        create.name = "House66-" + std::to_string(++n);
        create.open = false;
        create.visible = false;
        create.props = {{"map", "4"}};
        ASSERT_TRUE(rooms.Create(player, create, std::nullopt, NowMs()));
        r::HouseGame game;
        game.room = create.name;
        game.matchId = 500 + n;
        game.city = "4";
        game.opponent = 66;
        game.disguise = {"sara.k", 17};
        r::HousePool pool(1);
        auto seated = std::make_shared<r::HousePlayer>(rooms, 2, game, r::HouseSettings{c.pacePercent});
        r::HousePlayer& house = *seated;
        // Another player's room, or a room the player does not sit in alone, takes no house.
        EXPECT_FALSE(rooms.SeatHouse(create.name, 67, house.client(), NowMs()));
        ASSERT_TRUE(rooms.SeatHouse(create.name, 66, house.client(), NowMs()));
        EXPECT_FALSE(rooms.SeatHouse(create.name, 66, house.client(), NowMs()));
        ASSERT_TRUE(rooms.BindMatch(create.name, game.matchId, "4"));
        house.Start(pool);

        auto details = human->Event(p::SetEnemyAvatarEvent, 2, std::chrono::seconds(5));
        ASSERT_TRUE(details);
        EXPECT_EQ(details->first["content"], json({17, "sara.k", 65}));
        for (int code : {p::LoadedLoadingSceneEvent, p::LoadedGameSceneEvent}) {
            Raise(rooms, player, code, json::array());
            EXPECT_TRUE(human->Event(code, 2, std::chrono::seconds(5))) << "loading stage " << code;
        }
        Raise(rooms, player, p::StartEnemyTimerEvent, json::array());
        Raise(rooms, player, p::PlaceAndRotateEvent, {2, 2, "00", -90});
        const auto passed = Clock::now();
        Raise(rooms, player, p::ChangeTurnEvent, json::array());
        auto clock = human->Event(p::StartEnemyTimerEvent, 2, std::chrono::seconds(5));
        ASSERT_TRUE(clock);
        EXPECT_LT(std::chrono::duration<double>(clock->second - passed).count(), 1.0) << "its clock starts at once";
        auto move = human->Event(p::PlaceAndRotateEvent, 2, std::chrono::seconds(20));
        ASSERT_TRUE(move) << "the house did not move";
        double toMove = std::chrono::duration<double>(move->second - passed).count();
        // The house times its wait on the millisecond clock of the rooms, so it may move up to
        // a millisecond before this finer clock says the wait is over.
        EXPECT_GE(toMove, c.leastToMove - 0.002);
        EXPECT_LE(toMove, c.mostToMove);
        auto turn = human->Event(p::ChangeTurnEvent, 2, std::chrono::seconds(5));
        ASSERT_TRUE(turn) << "the house did not pass its turn";
        double toPass = std::chrono::duration<double>(turn->second - move->second).count();
        EXPECT_GE(toPass, 2.0 - 0.05);  // the game shows the quarter's turn meanwhile
        EXPECT_LE(toPass, 3.0);
        auto record = rooms.RecordOf(game.matchId);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->moves.size(), 2u);
        // The player leaves: the house has won, and goes too; the room closes.
        rooms.Leave(player, std::nullopt, NowMs());
        for (auto until = Clock::now() + std::chrono::seconds(5); !house.finished() && Clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(house.finished());
        EXPECT_FALSE(rooms.HasRoom(create.name));
    }
}

// The threads of this process, as the kernel lists them.
size_t ThreadsNow() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Many houses whose searches are due at once share a pool of two threads: each still plays its
// move (the search stops on its own clock, whatever share of a thread it had), and the process
// gains no thread per house.
TEST(HousePlayer, ManyHousesSearchOnAFewSharedThreads) {
    constexpr int kHouses = 8;
    r::Registry rooms;
    const size_t threadsBefore = ThreadsNow();
    r::HousePool pool(2);
    struct Seat {
        std::shared_ptr<Human> human;
        r::Client player;
        std::shared_ptr<r::HousePlayer> house;
    };
    std::vector<Seat> seats;
    for (int i = 0; i < kHouses; ++i) {
        Seat s;
        s.human = std::make_shared<Human>();
        s.player = r::Client{uint64_t(100 + i), 100 + i, s.human};
        p::Create create;
        create.name = "ManyHouses-" + std::to_string(i);
        create.open = false;
        create.visible = false;
        create.props = {{"map", "1"}};
        ASSERT_TRUE(rooms.Create(s.player, create, std::nullopt, NowMs()));
        r::HouseGame game;
        game.room = create.name;
        game.matchId = 900 + i;
        game.city = "1";  // the searching computer, 0.5-0.6 s a move
        game.opponent = 100 + i;
        game.disguise = {"sara.k", 17};
        s.house = std::make_shared<r::HousePlayer>(rooms, uint64_t(200 + i), game, r::HouseSettings{0});
        ASSERT_TRUE(rooms.SeatHouse(create.name, 100 + i, s.house->client(), NowMs()));
        ASSERT_TRUE(rooms.BindMatch(create.name, game.matchId, "1"));
        s.house->Start(pool);
        seats.push_back(std::move(s));
    }
    for (Seat& s : seats) {
        for (int code : {p::LoadedLoadingSceneEvent, p::LoadedGameSceneEvent}) Raise(rooms, s.player, code, json::array());
        ASSERT_TRUE(s.human->Event(p::LoadedGameSceneEvent, 2, std::chrono::seconds(10)));
    }
    // Every house's search is due at once.
    for (Seat& s : seats) {
        Raise(rooms, s.player, p::StartEnemyTimerEvent, json::array());
        Raise(rooms, s.player, p::PlaceAndRotateEvent, {2, 2, "00", -90});
        Raise(rooms, s.player, p::ChangeTurnEvent, json::array());
    }
    size_t most = 0;
    for (Seat& s : seats) {
        most = std::max(most, ThreadsNow());
        ASSERT_TRUE(s.human->Event(p::PlaceAndRotateEvent, 2, std::chrono::seconds(30))) << "a house did not move";
    }
    EXPECT_LE(most, threadsBefore + 2) << "threads grew with the houses";
    for (Seat& s : seats) ASSERT_TRUE(s.human->Event(p::ChangeTurnEvent, 2, std::chrono::seconds(10)));
    for (Seat& s : seats) rooms.Leave(s.player, std::nullopt, NowMs());
    for (auto until = Clock::now() + std::chrono::seconds(10); pool.Running() > 0 && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pool.Running(), 0u) << "the houses stayed after their players left";
}

}  // namespace
