// Push-channel frames: arbitrary bytes split into frames at newlines, fed alternately to the
// sessions of two friends on one hub, with the gate asking a fixed pair of relations. Everything
// the server sends must read as a server frame; once both have gone and every message has expired,
// the hub holds nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/push/PushSession.h"

namespace pu = korvish::push;
namespace p = korvish::protocol;

namespace {

class CheckedLink : public pu::DeviceLink {
public:
    void Deliver(pu::Frame frame) override {
        auto m = p::ParsePushServerMessage(*frame);
        if (!m.ok()) std::abort();
        if (auto* t = std::get_if<p::Token>(&m->op)) token = t->token;
    }
    void Close(pu::Frame last) override {
        if (last) Deliver(last);
    }
    std::string token;
};

// Players 66 and 67 are friends, and 66 has a request to 67 on record (friendship 9).
class TwoFriends : public pu::Relations {
public:
    std::vector<korvish::store::Friend> Friends(int32_t user) override {
        std::vector<korvish::store::Friend> out;
        if (user == 66) out.push_back({67, "b", 1, 1, 1, 2}), out.push_back({68, "c", 1, 9, 4, 2});
        if (user == 67) out.push_back({66, "a", 1, 1, 1, 2}), out.push_back({66, "a", 1, 9, 4, 2});
        return out;
    }
    std::optional<Identity> IdentityOf(int32_t user) override { return Identity{user == 66 ? "a" : "b", 1, {1, 2}}; }
    std::optional<std::string> PushId(int32_t user) override {
        if (user == 66) return a->token;
        if (user == 67) return b->token;
        return std::nullopt;
    }
    std::shared_ptr<CheckedLink> a, b;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pu::PushSettings settings;
    settings.sendRate = 0;
    TwoFriends relations;
    relations.a = std::make_shared<CheckedLink>();
    relations.b = std::make_shared<CheckedLink>();
    pu::PushGate gate(relations);
    pu::PushHub hub(settings.hub);
    korvish::util::RateLimiter senders(0, 0);
    pu::HubRoutes routes(hub);
    pu::PushShared shared{settings, gate, routes, senders};
    pu::PushSession a(shared, 1, "device-a", 66, relations.a);
    pu::PushSession b(shared, 2, "device-b", 67, relations.b);
    a.Open(0);
    b.Open(0);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    int64_t now = 0;
    for (int n = 0; !rest.empty() && n < 64; ++n) {
        size_t cut = rest.find('\n');
        std::string_view frame = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        (n % 2 == 0 ? a : b).Handle(frame, now);
        now += 1000;
        if (n % 8 == 7) hub.Expire(now);
    }
    a.Closed(now);
    b.Closed(now);
    hub.Expire(now + settings.friendTtlMs + 1);
    if (hub.Connected() != 0 || hub.WaitingFor(relations.a->token) != 0 || hub.WaitingFor(relations.b->token) != 0)
        std::abort();
    return 0;
}
