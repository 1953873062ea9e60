#pragma once
// One server connection driven by a fuzz input: the connection's socket is one end of a socket
// pair, the client is the other. A stream socket pair needs no port, so a run of millions of
// connections leaves nothing in TIME_WAIT and never runs out of ephemeral ports; asio's TCP
// socket reads and writes any stream descriptor, and nothing the connection does asks for TCP
// itself. Everything runs on the calling thread's io_context, except the handlers the connection
// queues on its lanes (one thread each), which post their answers back to it.
#include <sys/socket.h>

#include <utility>  // this Boost release uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/net/Connections.h"
#include "server/net/Session.h"
#include "server/util/WorkQueue.h"

namespace korvish::fuzz {

namespace asio = boost::asio;

class Loopback {
public:
    Loopback() : reads(1, 64), writes(1, 64), slow(1, 4) {}

    asio::io_context io{1};
    util::WorkQueue reads, writes, slow;

    // The client's side of one connection, run to its end: `Connected` opens it and returns the
    // client's socket (the server's side is already serving), `Run` turns the loop until `done`.
    struct Client {
        asio::local::stream_protocol::socket socket;
        std::string answer;  // everything the server wrote, in order
        bool ended = false;  // the server's side closed (or the client read an error)
        explicit Client(asio::io_context& io) : socket(io) {}
    };

    // Opens a connection from 127.0.0.1 served by a Session over `router`, counted in `table`.
    std::shared_ptr<Client> Connect(const http::Router& router, const net::Settings& settings,
                                    net::ConnectionTable& table) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
        boost::system::error_code ec;
        asio::ip::tcp::socket server(io);
        server.assign(asio::ip::tcp::v4(), fds[0], ec);
        auto client = std::make_shared<Client>(io);
        client->socket.assign(asio::local::stream_protocol(), fds[1], ec);
        if (ec) std::abort();
        auto entry = table.Admit("127.0.0.1");
        if (!entry) std::abort();
        auto session = std::make_shared<net::Session>(std::move(server), router, settings,
                                                      net::Lanes{reads, writes, slow}, table, entry);
        table.Attach(*entry, session);
        session->Start();
        ReadAll(client);
        return client;
    }

    // Writes `bytes` from the client, then, when `thenEnd`, ends the client's sending side.
    void Write(const std::shared_ptr<Client>& client, std::string bytes, bool thenEnd) {
        auto held = std::make_shared<std::string>(std::move(bytes));
        asio::async_write(client->socket, asio::buffer(*held),
                          [client, held, thenEnd](boost::system::error_code, std::size_t) {
                              if (!thenEnd) return;
                              boost::system::error_code ignored;
                              client->socket.shutdown(asio::socket_base::shutdown_send, ignored);
                          });
    }

    // Turns the loop until `until` holds. The fuzzer's own -timeout ends a run that never does.
    void Run(const std::function<bool()>& until) {
        io.restart();
        auto guard = asio::make_work_guard(io);
        while (!until()) io.run_one_for(std::chrono::milliseconds(5));
    }

private:
    void ReadAll(const std::shared_ptr<Client>& client) {
        auto chunk = std::make_shared<std::array<char, 16384>>();
        client->socket.async_read_some(asio::buffer(*chunk), [this, client, chunk](boost::system::error_code ec,
                                                                                     std::size_t n) {
            client->answer.append(chunk->data(), n);
            if (ec) {
                client->ended = true;
                return;
            }
            ReadAll(client);
        });
    }
};

}  // namespace korvish::fuzz
