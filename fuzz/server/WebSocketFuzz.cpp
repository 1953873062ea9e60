// Arbitrary bytes as what a client sends on a WebSocket once the listener has accepted its
// upgrade: the frame reader (masking, lengths, fragments, control frames, UTF-8 of text frames,
// the size limit and the close handshake) in front of a service that sends each text frame
// back. The service sees its calls in the promised order, only text frames within the limit and
// in valid UTF-8; the connection leaves the table once it has gone.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "EchoService.h"
#include "Loopback.h"

namespace f = korvish::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static f::Loopback loop;
    static const korvish::net::Settings settings = f::EchoSettings();
    static const korvish::http::Router router = f::EchoRouter(settings);
    korvish::net::ConnectionTable table(64, 16, 4);
    auto client = loop.Connect(router, settings, table);
    loop.Write(client,
               "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
               "X-Korvish-Device: 0123456789abcdef0123456789abcdef\r\n\r\n",
               false);
    // A client sends frames only once the handshake's answer is in.
    loop.Run([&] { return client->ended || client->answer.find("\r\n\r\n") != std::string::npos; });
    if (client->answer.rfind("HTTP/1.1 101", 0) != 0) std::abort();
    loop.Write(client, std::string(reinterpret_cast<const char*>(data), size), true);
    loop.Run([&] { return client->ended && table.Open() == 0; });
    return 0;
}
