#pragma once
// Accepted WebSocket connections (the room service, the push channel). The only translation unit
// that includes Beast's WebSocket headers is WebSocket.cpp.
#include <utility>  // this Boost release uses std::exchange without including it

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "server/http/Upgrade.h"
#include "server/net/Connections.h"

namespace korvish::net {

// True when `req` asks for a WebSocket.
bool IsWebSocketUpgrade(const boost::beast::http::request<boost::beast::http::string_body>& req);

// Completes the handshake on `stream` and runs the connection with the service's handler. The
// WebSocket takes over the HTTP connection's place in `table`.
void StartWebSocket(boost::beast::tcp_stream stream, boost::beast::http::request<boost::beast::http::string_body> req,
                    http::UpgradeAnswer answer, ConnectionTable& table, std::shared_ptr<ConnectionTable::Entry> entry);
// The same over TLS (the connection's TLS session goes on under the WebSocket).
void StartWebSocket(boost::beast::ssl_stream<boost::beast::tcp_stream> stream,
                    boost::beast::http::request<boost::beast::http::string_body> req, http::UpgradeAnswer answer,
                    ConnectionTable& table, std::shared_ptr<ConnectionTable::Entry> entry);

}  // namespace korvish::net
