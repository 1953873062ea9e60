// Which address a request is counted under: only trusted proxies may name their client.
#include <gtest/gtest.h>

#include "server/http/ClientAddress.h"

using korvish::http::CanonicalAddress;
using korvish::http::TrustedProxies;

namespace {

TrustedProxies Proxies(std::initializer_list<const char*> networks) {
    TrustedProxies p;
    std::string error;
    for (const char* n : networks) EXPECT_TRUE(p.Add(n, error)) << n << ": " << error;
    return p;
}

}  // namespace

TEST(TrustedProxies, NetworksAreReadStrictly) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"10.0.0.0/8", true},     {"192.0.2.7", true},        {"2001:db8::/32", true}, {"::1", true},
        {"10.1.2.3/8", true},     {"0.0.0.0/0", true},        {"10.0.0.0/33", false},  {"2001:db8::/129", false},
        {"10.0.0.0/", false},     {"10.0.0.0/x", false},      {"10.0.0/8", false},     {"proxy.example", false},
        {"", false},              {"10.0.0.0/8/8", false},    {" 10.0.0.1", false},
    };
    for (const Case& c : cases) {
        TrustedProxies p;
        std::string error;
        EXPECT_EQ(p.Add(c.text, error), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(TrustedProxies, PrefixesCoverTheirNetworksOnly) {
    auto p = Proxies({"10.1.2.3/8", "192.0.2.128/25", "2001:db8:aa::/48", "198.51.100.9"});
    struct Case {
        const char* address;
        bool trusted;
    } cases[] = {
        {"10.0.0.1", true},          {"10.255.255.255", true},       {"11.0.0.1", false},
        {"192.0.2.128", true},       {"192.0.2.255", true},          {"192.0.2.127", false},
        {"2001:db8:aa:1::5", true},  {"2001:db8:ab::5", false},      {"198.51.100.9", true},
        {"198.51.100.10", false},    {"::ffff:10.0.0.1", true},      {"::10.0.0.1", false},
        {"not an address", false},   {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(p.Trusts(c.address), c.trusted) << c.address;
    EXPECT_TRUE(Proxies({"0.0.0.0/0"}).Trusts("203.0.113.1"));
    EXPECT_FALSE(Proxies({"0.0.0.0/0"}).Trusts("2001:db8::1")) << "an IPv4 network holds no IPv6 address";
}

TEST(TrustedProxies, TheClientIsTheRightmostAddressNoProxyOfOursWrote) {
    auto p = Proxies({"127.0.0.1/32", "10.0.0.0/8"});
    struct Case {
        const char* peer;
        const char* forwardedFor;
        const char* realIp;
        const char* client;
    } cases[] = {
        // From an untrusted peer both headers are the client's own words: ignored.
        {"203.0.113.5", "198.51.100.1", "198.51.100.2", "203.0.113.5"},
        // A trusted peer: the address it appended.
        {"127.0.0.1", "198.51.100.1", "", "198.51.100.1"},
        // Whatever the client wrote before it is passed over.
        {"127.0.0.1", "6.6.6.6, 198.51.100.1", "", "198.51.100.1"},
        // Hops through our own proxies are skipped; the first outside address is the client.
        {"127.0.0.1", "6.6.6.6, 198.51.100.1, 10.0.0.4", "", "198.51.100.1"},
        {"127.0.0.1", "6.6.6.6,198.51.100.1,10.0.0.4,10.0.0.5", "", "198.51.100.1"},
        // Only our proxies: the farthest of them.
        {"127.0.0.1", "10.0.0.7, 10.0.0.4", "", "10.0.0.7"},
        // Garbage written to the right of our hops: the last hop we trust.
        {"127.0.0.1", "198.51.100.1, junk, 10.0.0.4", "", "10.0.0.4"},
        {"127.0.0.1", "junk", "", "127.0.0.1"},
        {"127.0.0.1", "198.51.100.1:4711", "", "127.0.0.1"},
        // X-Real-IP when there is no X-Forwarded-For.
        {"127.0.0.1", "", "198.51.100.2", "198.51.100.2"},
        {"127.0.0.1", "  ", " 198.51.100.2 ", "198.51.100.2"},
        {"127.0.0.1", "", "nonsense", "127.0.0.1"},
        {"127.0.0.1", "", "", "127.0.0.1"},
        // Written canonically, so one client is one key whatever its spelling.
        {"127.0.0.1", "2001:DB8:0:0::1", "", "2001:db8::1"},
        {"127.0.0.1", "::ffff:198.51.100.1", "", "198.51.100.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.ClientOf(c.peer, c.forwardedFor, c.realIp), c.client) << c.peer << " / " << c.forwardedFor;
    EXPECT_EQ(TrustedProxies().ClientOf("127.0.0.1", "198.51.100.1", "198.51.100.2"), "127.0.0.1")
        << "no proxy is trusted unless named";
}

TEST(TrustedProxies, CanonicalAddresses) {
    EXPECT_EQ(CanonicalAddress("192.0.2.1"), "192.0.2.1");
    EXPECT_EQ(CanonicalAddress("::FFFF:192.0.2.1"), "192.0.2.1");
    EXPECT_EQ(CanonicalAddress("2001:0db8::0001"), "2001:db8::1");
    EXPECT_EQ(CanonicalAddress("192.0.2"), std::nullopt);
    EXPECT_EQ(CanonicalAddress("[::1]"), std::nullopt);
}
