#pragma once
// One HTTP connection: reads requests with a parser fed by hand, so that every parser failure,
// thrown or returned, becomes a refusal, and everything besides the body (request line, headers,
// chunk lines with their extensions, trailers) is bounded by the header limit. Over TLS (a node
// without a proxy in front) the same, after the TLS handshake.
#include <utility>  // this Boost release uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <memory>
#include <optional>

#include "server/http/Router.h"
#include "server/net/Connections.h"
#include "server/net/Server.h"
#include "server/util/WorkQueue.h"

namespace korvish::net {

// The queues that run handlers away from the connection threads.
struct Lanes {
    util::WorkQueue& reads;
    util::WorkQueue& writes;
    util::WorkQueue& slow;
};

class Session : public Connection, public std::enable_shared_from_this<Session> {
public:
    Session(boost::asio::ip::tcp::socket socket, const http::Router& router, const Settings& settings, Lanes lanes,
            ConnectionTable& table, std::shared_ptr<ConnectionTable::Entry> entry,
            boost::asio::ssl::context* tlsContext = nullptr);
    ~Session();
    void Start();
    // Closes the connection from any thread (the table makes room with it).
    void CloseSoon() override;
    void CloseNow() override;

private:
    using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

    void Read();
    void Parse();
    void ReadMore();
    void OnSome(boost::beast::error_code ec, std::size_t n);
    void Handle();
    // The client's address for per-address rules: the peer, or whom a trusted proxy forwarded for.
    std::string ClientAddress(const Parser::value_type& req) const;
    http::Response Run(const http::Request& request) const;
    void Upgrade(const http::UpgradeHandler& upgrade, const http::Request& request);
    // Back on the connection's thread with the upgrade's answer: a refusal, or the WebSocket.
    void Upgraded(http::UpgradeAnswer answer);
    void Refuse(int status, const char* why);
    void Write(const http::Response& r, bool keepAlive, unsigned version, bool refusal);
    void Linger();
    void Drain();
    void Close();

    // The connection: `stream`, or over TLS `tls` (which holds its own tcp_stream).
    boost::beast::tcp_stream& Tcp() { return tls ? tls->next_layer() : stream; }
    boost::beast::tcp_stream stream;
    std::optional<boost::beast::ssl_stream<boost::beast::tcp_stream>> tls;
    boost::beast::flat_buffer buffer;
    std::optional<Parser> parser;
    std::size_t consumed = 0;     // bytes of this request the parser took
    std::size_t headerBytes = 0;  // of which the request line and headers
    std::size_t drained = 0;
    // The request being answered is a HEAD: its answer is the GET's headers without the body.
    bool answeringHead = false;
    const http::Router& router;
    const Settings& settings;
    Lanes lanes;
    ConnectionTable& table;
    std::shared_ptr<ConnectionTable::Entry> entry;  // handed to the WebSocket on an upgrade
    const std::string peer;  // the connection's own peer address
};

}  // namespace korvish::net
