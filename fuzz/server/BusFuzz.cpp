// Arbitrary bytes as the messages other nodes publish on this node's bus channel, one a line:
// `cluster::Node`'s dispatch, and behind it the room service's messages between nodes
// (`rooms::ClusterRooms`: a player of another node opening, playing in and leaving a room here,
// frames for players here from rooms elsewhere, the web API's questions) and the push channel's
// (`push::ClusterRoutes`: messages delivered here for a device, their outcome, take-overs).
// The node runs against a real Redis, KORVISH_FUZZ_REDIS (redis://HOST:PORT; scripts/fuzz starts
// a private one): each line is published on the node's channel as it stands, then a mark of the
// target's own; the mark must arrive (nothing a message holds may stop the bus). The frames a
// room's node relays to its players elsewhere and the push messages a node places are other nodes'
// words, passed on as they are: the nodes of a cluster trust each other, so only a crash, a hang,
// a leak or undefined behaviour is a finding here.
#include "FuzzBuild.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/cluster/Directory.h"
#include "server/cluster/Node.h"
#include "server/push/ClusterRoutes.h"
#include "server/push/PushHub.h"
#include "server/rooms/ClusterRooms.h"
#include "server/rooms/Registry.h"
#include "shared/protocol/RoomMessages.h"

namespace cluster = korvish::cluster;
namespace push = korvish::push;
namespace rooms = korvish::rooms;
namespace proto = korvish::protocol;

namespace {

// A player connected here whose room is on another node, and a device connected here.
class Player : public rooms::Peer {
public:
    void Deliver(rooms::Frame) override {}
};

class Device : public push::DeviceLink {
public:
    void Deliver(push::Frame) override {}
    void Close(push::Frame) override {}
};

cluster::RedisAddress RedisOfEnvironment() {
    const char* url = std::getenv("KORVISH_FUZZ_REDIS");
    auto address = url ? cluster::ParseRedisUrl(url) : std::nullopt;
    if (!address) {
        std::fprintf(stderr, "fuzz_bus: set KORVISH_FUZZ_REDIS=redis://HOST:PORT (scripts/redis-private start)\n");
        std::exit(2);
    }
    return *address;
}

cluster::NodeSettings Group() {
    cluster::NodeSettings s;
    s.group = "fuzz" + std::to_string(::getpid());
    return s;
}

struct Bus {
    cluster::RedisAddress address = RedisOfEnvironment();
    cluster::Node node{address, Group()};
    cluster::Node other{address, Group()};  // publishes the input's lines on the node's channel
    rooms::Registry registry;
    rooms::ClusterRooms rooms{registry, node};
    push::PushHub hub;
    push::ClusterRoutes routes{hub, node, 8, 500};
    std::mutex mutex;
    std::condition_variable marked;
    uint64_t lastMark = 0;

    Bus() {
        rooms.Attach();
        node.Handle("fuzzmark", [this](const std::string&, const nlohmann::json& m) {
            std::lock_guard lock(mutex);
            lastMark = m.value("n", uint64_t{0});
            marked.notify_all();
        });
        node.Start();
        // A device here, and a player here playing in room "Elsewhere" of the other node (its
        // connection 1, its first binding 1), so that messages and frames for them find someone.
        auto device = std::make_shared<Device>();
        routes.Attach(1, "fuzzdevice", device, 0);
        devices.push_back(device);
        cluster::Directory(other).ClaimName("Elsewhere");
        rooms::Client player{1, 66, std::make_shared<Player>()};
        rooms.Opened(player);
        auto join = proto::ParseClientMessage(R"({"op":"join","name":"Elsewhere","id":1})");
        if (!join.ok() || !rooms.Handle(player, R"({"op":"join","name":"Elsewhere","id":1})", *join, 0)) std::abort();
    }
    ~Bus() { node.Stop(); }

    void Publish(std::string_view payload) {
        other.Command({"PUBLISH", cluster::ChannelOf(node.id()), std::string(payload)});
    }

    std::vector<std::shared_ptr<Device>> devices;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bus* bus = new Bus;  // left to the process's end: the node's threads outlive the last input
    static uint64_t mark = 0;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int n = 0; !rest.empty() && n < 16; ++n) {
        size_t cut = rest.find('\n');
        std::string_view line = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        bus->Publish(line);
    }
    ++mark;
    bus->Publish(nlohmann::json{{"k", "fuzzmark"}, {"from", "fuzz"}, {"n", mark}}.dump());
    std::unique_lock lock(bus->mutex);
    if (!bus->marked.wait_for(lock, std::chrono::seconds(5), [&] { return bus->lastMark == mark; })) {
        std::fprintf(stderr, "fuzz_bus: the node stopped taking messages from its bus\n");
        std::abort();
    }
    return 0;
}
