#pragma once
// A room peer without a socket: it keeps every frame the registry delivers, for the test to take.
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "server/rooms/Registry.h"

namespace korvish::test {

class FakePeer : public rooms::Peer {
public:
    void Deliver(rooms::Frame frame) override {
        std::lock_guard lock(mutex);
        frames.push_back(nlohmann::json::parse(*frame));
    }
    void PingEvery(int seconds) override { pingSeconds = seconds; }
    int pingSeconds = -1;  // the last period asked for; -1: never asked

    std::vector<nlohmann::json> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(frames, {});
    }
    std::vector<nlohmann::json> Ops(const std::string& op) {
        std::vector<nlohmann::json> out;
        for (auto& f : Take())
            if (f["op"] == op) out.push_back(f);
        return out;
    }

private:
    std::mutex mutex;
    std::vector<nlohmann::json> frames;
};

// A connection of user `user` with its fake peer.
struct Seat {
    std::shared_ptr<FakePeer> peer = std::make_shared<FakePeer>();
    rooms::Client client;
};

inline Seat Make(uint64_t conn, int32_t user) {
    Seat s;
    s.client = {conn, user, s.peer};
    return s;
}

}  // namespace korvish::test
