#pragma once
// Which address a request comes from. Behind a reverse proxy every connection's peer is the
// proxy, so per-address rules (registrations, connection caps, log lines) would treat the whole
// world as one client. Peers listed as trusted proxies may say who their client is, in
// X-Forwarded-For (each proxy appends the address it was reached from) or X-Real-IP; what any
// other peer says in those headers is ignored, because a client can write them itself.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvish::http {

// One IPv4 or IPv6 network, ADDRESS/PREFIX (a bare address is the network of that one address).
struct Network {
    std::array<uint8_t, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
    int prefix = 128;                 // over the 128 bits
    bool Contains(const std::array<uint8_t, 16>& address) const;
};

// An address in its canonical text ("192.0.2.7", "2001:db8::1"); IPv4-mapped IPv6 addresses are
// written as IPv4. Nothing for text that is not one IP address.
std::optional<std::string> CanonicalAddress(std::string_view text);

class TrustedProxies {
public:
    // Adds ADDRESS/PREFIX; false with `error` for anything else.
    bool Add(std::string_view network, std::string& error);
    bool Empty() const { return networks.empty(); }
    bool Trusts(std::string_view address) const;

    // The client of a request that arrived from `peer` with these header values (empty when
    // absent; several X-Forwarded-For fields joined with commas in their order). From a trusted
    // peer: the rightmost X-Forwarded-For address that is not itself a trusted proxy (every hop
    // to its right was one of ours, so it is the address our outermost proxy saw), else
    // X-Real-IP, else the peer. From any other peer, or when the header holds no usable
    // address, the peer.
    std::string ClientOf(const std::string& peer, std::string_view forwardedFor, std::string_view realIp) const;

private:
    std::vector<Network> networks;
};

// Networks to check addresses against (who may reach the operator console), written as the
// trusted proxies are.
class NetworkList {
public:
    // Adds ADDRESS/PREFIX; false with `error` for anything else.
    bool Add(std::string_view network, std::string& error) {
        if (networks.Add(network, error)) return true;
        error = "\"" + std::string(network) + "\" is not ADDRESS/PREFIX";
        return false;
    }
    bool Empty() const { return networks.Empty(); }
    bool Contains(std::string_view address) const { return networks.Trusts(address); }

private:
    TrustedProxies networks;
};

}  // namespace korvish::http
