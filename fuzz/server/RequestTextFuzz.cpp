// Arbitrary bytes as the texts every request brings: the device credential
// (`http::NormalizeDeviceId`), the console's session cookie (`http::CookieValue`) and the
// client's address behind a trusted proxy (`http::TrustedProxies::ClientOf`,
// `http::CanonicalAddress`). The input is split at its first two newlines into the three parts.
// A credential is refused or exactly 32 lower-case hex digits and reads back as itself; a cookie's
// value is part of the header; the client is the peer or an address in canonical form.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/http/ClientAddress.h"
#include "server/http/Text.h"

namespace {

std::string_view Part(std::string_view& rest) {
    size_t nl = rest.find('\n');
    std::string_view part = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view device = Part(rest), cookie = Part(rest), forwarded = rest;

    const std::string id = korvish::http::NormalizeDeviceId(device);
    if (!id.empty()) {
        if (id.size() != 32) std::abort();
        for (char c : id)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
        if (korvish::http::NormalizeDeviceId(id) != id) std::abort();
    }

    const std::string header(cookie);
    const std::string value = korvish::http::CookieValue(header, "korvish_console");
    if (!value.empty() && header.find(value) == std::string::npos) std::abort();

    korvish::http::TrustedProxies proxies;
    std::string error;
    if (!proxies.Add("127.0.0.0/8", error) || !proxies.Add("::1/128", error)) std::abort();
    for (const char* peer : {"127.0.0.1", "192.0.2.7"}) {
        const std::string client = proxies.ClientOf(peer, forwarded, forwarded);
        if (client == peer) continue;
        if (std::string(peer) != "127.0.0.1") std::abort();  // only a trusted peer is believed
        auto canonical = korvish::http::CanonicalAddress(client);
        if (!canonical || *canonical != client) std::abort();
    }
    if (auto canonical = korvish::http::CanonicalAddress(forwarded))
        if (korvish::http::CanonicalAddress(*canonical) != canonical) std::abort();
    return 0;
}
