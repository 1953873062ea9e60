// Arbitrary bytes as what a client sends on one connection to the HTTP listener (`net::Session`):
// request framing, the header and body limits, chunked bodies, pipelined requests, every lane,
// the upgrade to a WebSocket and the refusals. The client then ends its side and reads until the
// server closes. What reaches a handler is within the limits; everything the server writes reads
// as a series of HTTP responses, those to a HEAD without a body (a 101 ends them: WebSocket frames
// follow); the connection leaves the table once it has gone.
#include "FuzzBuild.h"

#include <utility>  // this Boost release uses std::exchange without including it

#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

// The methods of the requests in `sent`, in order, as far as they read as requests: the answer to
// a HEAD has a Content-Length but no body.
std::vector<bhttp::verb> Methods(std::string_view sent) {
    std::vector<bhttp::verb> methods;
    while (!sent.empty()) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(TheSettings().headerLimit));
        parser.body_limit(TheSettings().bodyLimit);
        parser.eager(true);
        beast::error_code ec;
        std::size_t used = parser.put(boost::asio::buffer(sent.data(), sent.size()), ec);
        if (ec || !parser.is_done()) break;
        methods.push_back(parser.get().method());
        sent.remove_prefix(used);
    }
    return methods;
}

void CheckAnswer(const std::string& answer, std::string_view sent) {
    const std::vector<bhttp::verb> methods = Methods(sent);
    std::string_view rest(answer);
    for (size_t n = 0; !rest.empty(); ++n) {
        bhttp::response_parser<bhttp::string_body> parser;
        parser.body_limit(1 << 20);
        parser.eager(true);
        if (n < methods.size() && methods[n] == bhttp::verb::head) parser.skip(true);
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
    CheckAnswer(client->answer, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
