#pragma once
// The server's own view of one HTTP exchange, independent of the network library, so that
// routing and handlers compile without Beast and can be driven directly by tests.
#include <string>

namespace korvish::http {

struct Request {
    std::string method;
    std::string path;         // decoded only as far as the router needs: the raw path
    std::string query;        // raw text after '?', may be empty
    std::string device;       // X-Korvish-Device as sent (validated by the API layer)
    bool hasDevice = false;
    std::string idempotencyKey;
    bool hasIdempotencyKey = false;
    std::string remoteAddress;  // the client's IP address as the connection shows it
};

struct Response {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
};

}  // namespace korvish::http
