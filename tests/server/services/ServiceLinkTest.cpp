// The WebSocket services without sockets: a connection's link is let go once the transport has
// closed it, whatever the service was told over it. The transport keeps the upgrade's answer for
// as long as the connection lives, so nothing the answer holds may keep the link.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server/auth/DeviceCheck.h"
#include "server/http/Router.h"
#include "server/push/PushService.h"
#include "server/rooms/RoomService.h"
#include "server/store/Store.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace korvish;

namespace {

// Keeps the upgrade's answer, as the transport's connection does, and takes what is sent.
class RecordingLink : public http::SocketLink {
public:
    void Send(http::SocketFrame frame) override { sent.push_back(*frame); }
    void Close(http::SocketFrame last) override {
        if (last) sent.push_back(*last);
    }
    http::UpgradeAnswer answer;
    std::vector<std::string> sent;
};

class ServiceLinks : public ::testing::Test {
protected:
    void SetUp() override {
        store = store::OpenStore("sqlite:" + (dir / "korvish.db").string(), 2);
    }
    void TearDown() override {
        store.reset();
    }

    // An upgrade request of a registered device.
    http::Request PlayerRequest(const std::string& path) {
        http::Request request;
        request.method = "GET";
        request.path = path;
        request.hasDevice = true;
        request.remoteAddress = request.peerAddress = "127.0.0.1";
        static std::mt19937_64 rng{std::random_device{}()};
        for (int i = 0; i < 32; ++i) request.device.push_back("0123456789abcdef"[rng() % 16]);
        auto id = auth::DeviceCheck(*store).Identify(request, false);
        store->InitUser(id.hash, {}, 0);
        return request;
    }

    // Opens a connection on `path`, says `frames` over it, closes it as the transport does, and
    // answers whether the link was let go while the answer is still held.
    bool LinkLetGo(const http::Router& router, const std::string& path, const std::vector<std::string>& frames) {
        const http::UpgradeHandler* upgrade = router.FindUpgrade(path);
        EXPECT_TRUE(upgrade);
        if (!upgrade) return false;
        auto link = std::make_shared<RecordingLink>();
        link->answer = (*upgrade)(PlayerRequest(path));
        EXPECT_FALSE(link->answer.refusal);
        EXPECT_TRUE(link->answer.open);
        if (link->answer.refusal || !link->answer.open) return false;
        http::UpgradeAnswer& answer = link->answer;
        std::weak_ptr<RecordingLink> watch = link;
        {
            auto handler = answer.open(link);
            handler->OnOpen();
            for (const auto& f : frames) handler->OnText(f);
            EXPECT_FALSE(link->sent.empty()) << path << ": the service said nothing";
            handler->OnClose();
        }
        // What only the answer held goes with the connection; the link itself must already be free
        // of everything else.
        auto keep = std::move(link->answer);
        link.reset();
        return watch.expired();
    }

    korvish::test::TempDir folder{"korvish-links"};
    fs::path dir = folder.path();
    std::unique_ptr<store::Store> store;
};

TEST_F(ServiceLinks, AClosedConnectionsLinkIsLetGo) {
    rooms::RoomService roomService(*store, {});
    push::PushService pushService(*store, {});
    http::Router router;
    roomService.Register(router);
    pushService.Register(router);
    struct Case {
        std::string path;
        std::vector<std::string> frames;
    } cases[] = {
        {rooms::kRoomsPath, {}},
        {rooms::kRoomsPath, {R"({"op":"create","id":1,"name":"held","maxPlayers":2})"}},
        {push::kPushPath, {}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(LinkLetGo(router, c.path, c.frames)) << c.path << " after " << c.frames.size() << " frames";
}

}  // namespace
