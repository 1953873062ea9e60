#include "server/rooms/RoomService.h"

#include <chrono>

namespace korvish::rooms {

namespace proto = korvish::protocol;

namespace {

http::Response Refusal(int status, const std::string& why) {
    http::Response r;
    r.status = status;
    r.body = nlohmann::json{{"code", status}, {"data", ""}, {"description", why}}.dump();
    return r;
}

class LinkPeer : public Peer {
public:
    explicit LinkPeer(std::shared_ptr<http::SocketLink> link) : link(std::move(link)) {}
    void Deliver(Frame frame) override { link->Send(std::move(frame)); }

private:
    std::shared_ptr<http::SocketLink> link;
};

class RoomHandler : public http::SocketHandler {
public:
    RoomHandler(Registry& registry, const SessionSettings& settings, Client client,
                std::shared_ptr<http::SocketLink> link)
        : session(registry, settings, std::move(client)), link(std::move(link)) {}

    void OnOpen() override { session.Open(); }
    bool OnText(std::string_view text) override {
        if (session.Frame(text, NowMs())) return true;
        link->Close(nullptr);
        return false;
    }
    void OnBadFrame(const char* why) override {
        link->Send(std::make_shared<const std::string>(
            proto::Serialize({std::nullopt, proto::Error{std::string(why)}})));
    }
    void OnClose() override { session.Closed(NowMs()); }

private:
    RoomSession session;
    std::shared_ptr<http::SocketLink> link;
};

}  // namespace

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RoomService::RoomService(store::Store& store, RoomServiceSettings s, Registry::RecordSink onRecord)
    : settings(std::move(s)), devices(store), rooms([&] {
          RegistrySettings r = settings.registry;
          int64_t wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
          r.wallOffsetMs = wall - NowMs();
          return r;
      }(), std::move(onRecord)) {
    settings.socket.maxFrameBytes = settings.session.maxFrameBytes;
    settings.socket.overflowFrame = std::make_shared<const std::string>(
        proto::Serialize({std::nullopt, proto::Disconnected{"send queue full: the client does not read"}}));
    sweeper = std::thread([this] {
        while (!stopping.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(settings.sweepMs));
            rooms.Expire(NowMs());
        }
    });
}

RoomService::~RoomService() {
    stopping = true;
    if (sweeper.joinable()) sweeper.join();
}

void RoomService::Register(http::Router& router) {
    router.Upgrade(kRoomsPath, [this](const http::Request& request) { return Upgrade(request); });
}

http::UpgradeAnswer RoomService::Upgrade(const http::Request& request) {
    http::UpgradeAnswer answer;
    auto id = devices.Identify(request, true);
    if (id.status == auth::DeviceStatus::Missing) {
        answer.refusal = Refusal(401, "missing X-Korvish-Device header");
        return answer;
    }
    if (id.status == auth::DeviceStatus::Malformed) {
        answer.refusal = Refusal(400, "X-Korvish-Device must be 32 hex digits");
        return answer;
    }
    if (!id.user) {
        answer.refusal = Refusal(401, "unknown device; call init first");
        return answer;
    }
    answer.limits = settings.socket;
    Client client{nextConn.fetch_add(1), *id.user, nullptr};
    answer.open = [this, client](std::shared_ptr<http::SocketLink> link) mutable -> std::shared_ptr<http::SocketHandler> {
        client.peer = std::make_shared<LinkPeer>(link);
        return std::make_shared<RoomHandler>(rooms, settings.session, client, std::move(link));
    };
    return answer;
}

}  // namespace korvish::rooms
