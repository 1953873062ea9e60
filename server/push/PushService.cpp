/*
 * Admits devices to the push channel and gives an accepted connection a PushSession behind the
 * handler the transport calls. Text runs from the transport through PushHandler to the session;
 * upstream messages go on through the checks queue to the gate and the routes, and answers come
 * back through LinkDevice to the same socket link. The sessions hold the service's settings, gate,
 * routes and rate limiter by reference, so the service must outlive them. Its destructor therefore
 * stops things in a fixed order.
 */
#include "server/push/PushService.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "server/auth/UpgradeGate.h"
#include "server/push/ClusterRoutes.h"

namespace korvish::push {

namespace proto = korvish::protocol;

namespace {

// Steady time, so that setting the system clock cannot shorten or stretch a message's time to
// live.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class LinkDevice : public DeviceLink {
public:
    explicit LinkDevice(std::shared_ptr<http::SocketLink> link) : link(std::move(link)) {}
    void Deliver(Frame frame) override { link->Send(std::move(frame)); }
    void Close(Frame last) override { link->Close(std::move(last)); }

private:
    std::shared_ptr<http::SocketLink> link;
};

class PushHandler : public http::SocketHandler {
public:
    // Members are built in declaration order, session before link: LinkDevice copies the pointer
    // first, then the member takes it by move. Swapping the two declarations would hand LinkDevice
    // an empty pointer.
    PushHandler(PushShared shared, uint64_t conn, std::string deviceHash, int32_t user,
                std::shared_ptr<http::SocketLink> link)
        : session(shared, conn, std::move(deviceHash), user, std::make_shared<LinkDevice>(link)),
          link(std::move(link)) {}

    void OnOpen() override { session.Open(NowMs()); }
    bool OnText(std::string_view text) override {
        session.Handle(text, NowMs());
        return true;
    }
    void OnBadFrame(const char* why) override {
        link->Send(std::make_shared<const std::string>(proto::Serialize({std::nullopt, proto::PushError{std::string(why)}})));
    }
    void OnClose() override { session.Closed(NowMs()); }

private:
    PushSession session;
    std::shared_ptr<http::SocketLink> link;
};

}  // namespace

PushService::PushService(store::Store& store, PushServiceSettings s, cluster::Node* node, auth::UpgradeTickets* tickets)
    : settings(std::move(s)), admissions(store, tickets), relations(store), gate(relations), devicesHub(settings.push.hub),
      node(node), senders(settings.push.sendRate, settings.push.sendBurst),
      checks(settings.checkThreads, settings.checkQueue) {
    if (node)
        routes = std::make_unique<ClusterRoutes>(devicesHub, *node, settings.push.hub.maxWaitingPerDevice, 3000,
                                                 settings.refreshMs);
    else routes = std::make_unique<HubRoutes>(devicesHub);
    settings.socket.maxFrameBytes = settings.push.maxFrameBytes;
    // Serialized once here and shared by the connections, since its text is the same for them.
    settings.socket.overflowFrame = std::make_shared<const std::string>(
        proto::Serialize({std::nullopt, proto::PushDisconnected{"send queue full: the client does not read"}}));
    // Started last, when routes is set. It sleeps before it looks at the flag again, so the join
    // in the destructor can take up to sweepMs.
    sweeper = std::thread([this] {
        while (!stopping.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(settings.sweepMs));
            routes->Expire(NowMs());
        }
    });
}

PushService::~PushService() {
    // The messages already taken are checked and routed while the routes and the node still work.
    checks.Stop();
    // No message of another node reaches the routes once they are gone.
    if (node) node->Stop();
    stopping = true;
    if (sweeper.joinable()) sweeper.join();
}

void PushService::Register(http::Router& router) {
    router.Upgrade(kPushPath, [this](const http::Request& request) { return Upgrade(request); });
}

http::UpgradeAnswer PushService::Upgrade(const http::Request& request) {
    http::UpgradeAnswer answer;
    auth::Admission admission = admissions.Admit(request);
    if (admission.refusal) {
        answer.refusal = std::move(*admission.refusal);
        return answer;
    }
    const auth::DeviceIdentity& id = admission.id;
    answer.limits = settings.socket;
    answer.protocol = admission.protocol;
    answer.deviceKey = id.hash;
    const uint64_t conn = nextConn.fetch_add(1);
    const int32_t user = *id.user;
    PushShared shared{settings.push, gate, *routes, senders,
                      [this](std::function<void()> job) { return checks.Post(std::move(job)); }, settings.metrics};
    // Runs after this call has returned, so it holds copies: the admission it was made from is
    // gone by then.
    answer.open = [shared, conn, user, hash = id.hash](std::shared_ptr<http::SocketLink> link)
        -> std::shared_ptr<http::SocketHandler> {
        return std::make_shared<PushHandler>(shared, conn, hash, user, std::move(link));
    };
    return answer;
}

}  // namespace korvish::push
