#pragma once
// Plain HTTP/1.1 on a blocking keep-alive loopback socket, for the server benchmarks.
#include <netinet/in.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace korvish::bench {

inline std::string Request(const std::string& target, const std::string& device) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvish-Device: " + device + "\r\n\r\n";
}

// Takes one whole answer off the front of `in`; false while incomplete.
inline bool TakeAnswer(std::string& in, int& status, std::string& body) {
    auto end = in.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    size_t length = 0;
    auto cl = in.find("Content-Length: ");
    if (cl != std::string::npos && cl < end) length = std::stoul(in.substr(cl + 16));
    if (in.size() < end + 4 + length) return false;
    status = std::stoi(in.substr(9, 3));
    body = in.substr(end + 4, length);
    in.erase(0, end + 4 + length);
    return true;
}

// The envelope's "code", or -1 without one.
inline int Code(const std::string& body) {
    auto p = body.find("\"code\":");
    return p == std::string::npos ? -1 : std::atoi(body.c_str() + p + 7);
}

inline int MatchIdOf(const std::string& body) {
    auto m = body.find("\"MatchId\":");
    return m == std::string::npos ? 0 : std::atoi(body.c_str() + m + 10);
}

// Sends one request and waits for its answer: the envelope's code (the HTTP status without one),
// -1 when the connection failed. `body` gets the answer's body.
inline int Exchange(int fd, const std::string& request, std::string& buffer, std::string* body = nullptr) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return -1;
    int status;
    std::string answer;
    char chunk[4096];
    while (!TakeAnswer(buffer, status, answer)) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return -1;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    if (body) *body = answer;
    return status == 200 && answer.find("\"code\":") != std::string::npos ? Code(answer) : status;
}

// A connected socket to 127.0.0.1:port, or -1.
inline int ConnectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace korvish::bench
