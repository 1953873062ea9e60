// Arbitrary bytes as what a client sends on one connection to the HTTP listener (`net::Session`):
// request framing, the header and body limits, chunked bodies, pipelined requests, every lane,
// the upgrade to a WebSocket and the refusals. The client then ends its side and reads until the
// server closes. What reaches a handler is within the limits; everything the server writes reads
// as a series of HTTP responses (a 101 ends them: WebSocket frames follow); the connection leaves
// the table once it has gone.
#include "FuzzBuild.h"

#include <utility>  // this Boost release uses std::exchange without including it

#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "EchoService.h"
#include "Loopback.h"

namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace f = korvish::fuzz;

namespace {

const korvish::net::Settings& TheSettings() {
    static const korvish::net::Settings settings = f::EchoSettings();
    return settings;
}

void CheckAnswer(const std::string& answer) {
    std::string_view rest(answer);
    while (!rest.empty()) {
        bhttp::response_parser<bhttp::string_body> parser;
        parser.body_limit(1 << 20);
        parser.eager(true);
        beast::error_code ec;
        std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
        if (!ec && !parser.is_done() && parser.is_header_done() && parser.get().result_int() == 101) return;
        if (ec == bhttp::error::need_more) {
            // A response with neither length nor chunks runs to the end of the connection.
            parser.put_eof(ec);
        }
        if (ec || !parser.is_done()) std::abort();
        if (parser.get().result_int() == 101) return;
        rest.remove_prefix(used);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static f::Loopback loop;
    static const korvish::http::Router router = f::EchoRouter(TheSettings());
    korvish::net::ConnectionTable table(64, 16, 4);
    auto client = loop.Connect(router, TheSettings(), table);
    loop.Write(client, std::string(reinterpret_cast<const char*>(data), size), true);
    loop.Run([&] { return client->ended && table.Open() == 0; });
    CheckAnswer(client->answer);
    return 0;
}
