/*
 * Turns address text into a single 16-byte form and uses it to decide which address a request is
 * attributed to. Parse feeds every check, and Format turns the bytes back into text, so
 * differently spelled forms of one address compare and print alike. Add fills the list of networks
 * that Trusts and ClientOf scan. ClientOf looks at the headers only once the peer has matched that
 * list.
 */
#include "server/http/ClientAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace korvish::http {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The 16 bytes of an address (IPv4 mapped into IPv6), or nothing.
std::optional<std::array<uint8_t, 16>> Parse(std::string_view text) {
    // The copy gives inet_pton the terminated string it needs, which a string_view does not
    // promise.
    if (text.empty() || text.size() > 64) return std::nullopt;
    std::string s(text);
    std::array<uint8_t, 16> out{};
    in_addr v4{};
    if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        // IPv4 goes in the last four bytes behind ff ff, so one comparison loop serves both
        // families.
        out[10] = out[11] = 0xff;
        std::memcpy(out.data() + 12, &v4, 4);
        return out;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        std::memcpy(out.data(), &v6, 16);
        return out;
    }
    return std::nullopt;
}

bool IsMappedV4(const std::array<uint8_t, 16>& a) {
    for (int i = 0; i < 10; ++i)
        if (a[i] != 0) return false;
    return a[10] == 0xff && a[11] == 0xff;
}

std::string Format(const std::array<uint8_t, 16>& a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (IsMappedV4(a)) inet_ntop(AF_INET, a.data() + 12, text, sizeof text);
    else inet_ntop(AF_INET6, a.data(), text, sizeof text);
    return text;
}

}  // namespace

bool Network::Contains(const std::array<uint8_t, 16>& address) const {
    int whole = prefix / 8;
    if (std::memcmp(bytes.data(), address.data(), static_cast<size_t>(whole)) != 0) return false;
    int rest = prefix % 8;
    if (rest == 0) return true;
    uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (bytes[whole] & mask) == (address[whole] & mask);
}

std::optional<std::string> CanonicalAddress(std::string_view text) {
    auto bytes = Parse(Trim(text));
    if (!bytes) return std::nullopt;
    return Format(*bytes);
}

bool TrustedProxies::Add(std::string_view text, std::string& error) {
    std::string_view address = text;
    std::optional<int> prefix;
    if (auto slash = text.find('/'); slash != std::string_view::npos) {
        address = text.substr(0, slash);
        std::string_view digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3) {
            error = "trusted proxy \"" + std::string(text) + "\": the prefix is not a number";
            return false;
        }
        // At most three digits get here, so the value stays below 1000 and cannot overflow; the
        // range check follows once the family is known.
        int value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                error = "trusted proxy \"" + std::string(text) + "\": the prefix is not a number";
                return false;
            }
            value = value * 10 + (c - '0');
        }
        prefix = value;
    }
    auto bytes = Parse(address);
    if (!bytes) {
        error = "trusted proxy \"" + std::string(text) + "\" is not ADDRESS/PREFIX";
        return false;
    }
    bool v4 = IsMappedV4(*bytes) && address.find(':') == std::string_view::npos;
    int bits = prefix.value_or(v4 ? 32 : 128);
    if (bits > (v4 ? 32 : 128)) {
        error = "trusted proxy \"" + std::string(text) + "\": the prefix is longer than the address";
        return false;
    }
    Network n;
    n.prefix = v4 ? 96 + bits : bits;
    // Bits past the prefix are ignored rather than refused: 10.1.2.3/8 means 10.0.0.0/8.
    for (int i = 0; i < 16; ++i) {
        // Number of leading bits of byte i inside the prefix, clamped to 0..8. With prefix 116,
        // byte 13 keeps 8, byte 14 keeps 4 and byte 15 none.
        int keep = std::max(0, std::min(8, n.prefix - 8 * i));
        n.bytes[i] = static_cast<uint8_t>((*bytes)[i] & (keep == 0 ? 0 : 0xff << (8 - keep)));
    }
    networks.push_back(n);
    return true;
}

bool TrustedProxies::Trusts(std::string_view address) const {
    auto bytes = Parse(Trim(address));
    if (!bytes) return false;
    for (const Network& n : networks)
        if (n.Contains(*bytes)) return true;
    return false;
}

std::string TrustedProxies::ClientOf(const std::string& peer, std::string_view forwardedFor,
                                     std::string_view realIp) const {
    if (networks.empty() || !Trusts(peer)) return peer;
    if (!Trim(forwardedFor).empty()) {
        // Right to left: each entry was appended by the hop to its right. Stop at the first that
        // is not ours; an entry that is no address (only a client could have written it, or a
        // proxy that is not one of ours) ends the walk at the last hop we trust.
        std::string last = peer;
        std::string_view rest = forwardedFor;
        for (;;) {
            size_t comma = rest.rfind(',');
            std::string_view item = Trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
            auto bytes = Parse(item);
            // An empty item or an address with a port also fails to parse and ends the walk here.
            if (!bytes) return last;
            std::string address = Format(*bytes);
            bool trusted = false;
            for (const Network& n : networks) trusted = trusted || n.Contains(*bytes);
            if (!trusted) return address;
            last = address;
            // Every entry was a trusted proxy, so the leftmost one is the answer. X-Real-IP counts
            // only when the forwarded header is blank.
            if (comma == std::string_view::npos) return last;
            rest = rest.substr(0, comma);
        }
    }
    if (auto real = CanonicalAddress(realIp)) return *real;
    return peer;
}

}  // namespace korvish::http
