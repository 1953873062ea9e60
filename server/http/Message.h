#pragma once
// The server's own view of one HTTP exchange, independent of the network library, so that
// routing and handlers compile without Beast and can be driven directly by tests.
#include <string>
#include <utility>
#include <vector>

namespace korvish::http {

struct Request {
    std::string method;
    std::string path;         // decoded only as far as the router needs: the raw path
    std::string query;        // raw text after '?', may be empty
    std::string device;       // X-Korvish-Device as sent (validated by the API layer)
    bool hasDevice = false;
    std::string idempotencyKey;
    bool hasIdempotencyKey = false;
    // The client's IP address: the connection's peer, or, when the peer is a trusted proxy, the
    // client it forwarded for (http/ClientAddress.h). Every per-address rule and log line uses it.
    std::string remoteAddress;
    std::string peerAddress;    // the connection's own peer (the proxy, behind one)
    // The client reached us over TLS: this listener's own (--tls-cert), or a trusted proxy's that
    // says so with X-Forwarded-Proto: https.
    bool overTls = false;
    std::string cookie;         // the Cookie header as sent (the console's session)
    std::string csrfToken;      // X-Korvish-Csrf as sent (the console's changes)
    std::string contentType;
    std::string acceptEncoding;  // Accept-Encoding as sent (static files may come gzipped)
    std::string ifNoneMatch;     // If-None-Match as sent (a cached static file still current)
    // Sec-WebSocket-Protocol as sent (several fields joined by commas): may hold an upgrade
    // ticket, so it is never logged.
    std::string webSocketProtocol;
    std::string body;           // bounded by the server's body limit
};

struct Response {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers, e.g. Set-Cookie
};

}  // namespace korvish::http
