// Room-service frames: arbitrary bytes split into frames at newlines, fed alternately to two
// sessions of one registry (so joins, events and the referee meet), and each frame read by the
// typed readers on both sides. Accepted frames must write back into frames that read the same, and
// a raise the plain reader takes must hold what the JSON document of the frame holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/rooms/Registry.h"
#include "server/rooms/RoomSession.h"
#include "shared/protocol/MatchMessages.h"
#include "shared/protocol/PlainRaise.h"
#include "shared/protocol/PushMessages.h"
#include "shared/protocol/RoomMessages.h"

namespace r = korvish::rooms;
namespace p = korvish::protocol;

namespace {

class NullPeer : public r::Peer {
public:
    void Deliver(r::Frame frame) override {
        // Everything the server sends must read back as a server frame.
        if (!p::ParseServerMessage(*frame).ok()) std::abort();
    }
};

void CheckPlainRaise(std::string_view frame) {
    auto plain = p::detail::ReadPlainRaise(frame, p::kDefaultMaxFrameBytes);
    if (!plain) return;
    auto doc = nlohmann::json::parse(frame.begin(), frame.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) std::abort();
    const auto& raise = std::get<p::Raise>(plain->op);
    const auto& content = doc["content"];
    if (raise.code != doc["code"].get<int>() || raise.content != content || raise.content.dump() != content.dump())
        std::abort();
    for (size_t i = 0; i < content.size(); ++i)
        if (raise.content[i].type() != content[i].type()) std::abort();
    bool all = doc.contains("to") && doc["to"] == "all";
    if ((raise.to == p::Receivers::All) != all) std::abort();
    if (doc.contains("id") != plain->id.has_value() || (plain->id && doc["id"].get<int64_t>() != *plain->id))
        std::abort();
}

void CheckReaders(std::string_view frame) {
    CheckPlainRaise(frame);
    auto client = p::ParseClientMessage(frame);
    if (client.ok()) {
        std::string again = p::Serialize(*client);
        auto back = p::ParseClientMessage(again, 1 << 20);
        if (!back.ok() || p::Serialize(*back) != again) std::abort();
        if (auto* raise = std::get_if<p::Raise>(&client->op)) {
            auto event = p::ParseMatchEvent(raise->code, raise->content);
            if (event.ok() && p::MatchEventContent(*event) != raise->content) std::abort();
        }
    } else if (client.error.empty() || client.error.size() > p::kMaxReasonBytes) {
        std::abort();
    }
    auto server = p::ParseServerMessage(frame);
    if (server.ok()) {
        std::string again = p::Serialize(*server);
        auto back = p::ParseServerMessage(again, 1 << 20);
        if (!back.ok() || p::Serialize(*back) != again) std::abort();
    }
    auto push = p::ParsePushClientMessage(frame);
    if (push.ok() && p::Serialize(*p::ParsePushClientMessage(p::Serialize(*push), 1 << 20)) != p::Serialize(*push))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    r::Registry registry;
    r::SessionSettings settings;
    settings.ratePerSecond = 0;
    r::RoomSession a(registry, settings, {1, 66, std::make_shared<NullPeer>()});
    r::RoomSession b(registry, settings, {2, 67, std::make_shared<NullPeer>()});
    a.Open();
    b.Open();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    int64_t now = 0;
    for (int n = 0; !rest.empty() && n < 64; ++n) {
        size_t cut = rest.find('\n');
        std::string_view frame = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        CheckReaders(frame);
        (n % 2 == 0 ? a : b).Frame(frame, now);
        now += 1000;
        if (n % 8 == 7) registry.Expire(now);
    }
    a.Closed(now);
    b.Closed(now);
    registry.Expire(now + 100000000);
    if (registry.SeatedCount() != 0) std::abort();
    return 0;
}
