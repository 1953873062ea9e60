#include "server/net/WebSocket.h"

#include <boost/asio.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace korvish::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;

namespace {

// When a connection must close, its last frames get this long to leave.
constexpr auto kCloseGrace = std::chrono::seconds(2);

// Pings a client may send in a second (each is answered with a pong ahead of everything else);
// a client that sends more is closed. Clients ping a few times a minute at most.
constexpr int kClientPingsPerSecond = 10;

// Pings fall due on a grid of this step, so a thread's timer wakes up once per step for all the
// connections due then, not once for each of them.
constexpr std::chrono::milliseconds kPingStep(5);

std::chrono::steady_clock::time_point OnPingStep(std::chrono::steady_clock::time_point t) {
    auto steps = (t.time_since_epoch() + kPingStep - std::chrono::nanoseconds(1)) / kPingStep;
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(steps * kPingStep));
}

// Connections opened together must not be pinged together: each takes its first ping at its own
// point of the period (spaced by the golden ratio in the order they opened, so any run of
// connections covers the period evenly), then one every period.
std::chrono::milliseconds FirstPingDelay(int pingSeconds) {
    static std::atomic<uint64_t> opened{0};
    const int64_t periodMs = int64_t{pingSeconds} * 1000;
    const uint64_t n = opened.fetch_add(1, std::memory_order_relaxed) + 1;
    const double phase = static_cast<double>(n) * 0.6180339887498949;
    const double fraction = phase - static_cast<double>(static_cast<uint64_t>(phase));
    return std::chrono::milliseconds(std::max<int64_t>(1, static_cast<int64_t>(fraction * static_cast<double>(periodMs))));
}

// A connection's socket and timers run on its thread's own io_context, named by its concrete
// executor: no polymorphic executor is copied for each read and write, and the WebSocket's own
// time-outs replace the HTTP stream's.
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<asio::ip::tcp, Executor>;
using Timer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>, Executor>;

// The HTTP stream's socket, moved over to the connection's io_context executor.
std::optional<Socket> TakeSocket(beast::tcp_stream& stream) {
    stream.expires_never();  // the HTTP stream's time-out timer goes, and with it the stream's state
    // Every connection's stream runs on one of the server's io_contexts (Server.cpp).
    auto& context = static_cast<asio::io_context&>(asio::query(stream.get_executor(), asio::execution::context));
    beast::error_code ec;
    auto& socket = stream.socket();
    auto protocol = socket.local_endpoint(ec).protocol();
    if (ec) return std::nullopt;
    Socket out(context.get_executor());
    auto fd = socket.release(ec);
    if (ec) return std::nullopt;
    out.assign(protocol, fd, ec);
    if (ec) return std::nullopt;
    return out;
}

// A plain connection's layer is its Socket; one over TLS keeps the HTTP connection's TLS stream
// (the TLS session cannot move to another socket type), whose lowest layer is a tcp_stream.
using TlsLayer = beast::ssl_stream<beast::tcp_stream>;

Executor ContextExecutor(Socket& socket) { return socket.get_executor(); }
Executor ContextExecutor(TlsLayer& tls) {
    return static_cast<asio::io_context&>(asio::query(tls.get_executor(), asio::execution::context)).get_executor();
}
Socket& LowestSocket(Socket& socket) { return socket; }
asio::ip::tcp::socket& LowestSocket(TlsLayer& tls) { return tls.next_layer().socket(); }

template <class Layer>
class WebSocketSession : public http::SocketLink,
                         public Connection,
                         public std::enable_shared_from_this<WebSocketSession<Layer>> {
public:
    using std::enable_shared_from_this<WebSocketSession<Layer>>::shared_from_this;

    WebSocketSession(Layer layer, http::UpgradeAnswer answer, ConnectionTable& table,
                     std::shared_ptr<ConnectionTable::Entry> entry)
        : ws(std::move(layer)), answer(std::move(answer)), closeTimer(ContextExecutor(ws.next_layer())),
          pingTimer(ContextExecutor(ws.next_layer())), table(table), entry(std::move(entry)) {}

    ~WebSocketSession() override { table.Remove(*entry); }

    void Start(bhttp::request<bhttp::string_body> req) {
        websocket::stream_base::timeout t{};
        t.handshake_timeout = std::chrono::seconds(10);
        // Pings are sent by PingTick below, to every connection, busy or quiet, so Beast sends none.
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws.set_option(t);
        // Frames a little over the limit are read and refused by the service with a reason; far
        // larger ones end the connection (close code 1009) before they take memory.
        ws.read_message_max(std::max<size_t>(4 * answer.limits.maxFrameBytes, 16 * 1024));
        ws.auto_fragment(false);
        ws.set_option(websocket::stream_base::decorator([protocol = answer.protocol](websocket::response_type& res) {
            res.set(bhttp::field::server, "korvish-server");
            if (!protocol.empty()) res.set(bhttp::field::sec_websocket_protocol, protocol);
        }));
        auto self = shared_from_this();
        auto request = std::make_shared<bhttp::request<bhttp::string_body>>(std::move(req));
        ws.async_accept(*request, [self, request](beast::error_code ec) { self->OnAccept(ec); });
    }

    void Send(http::SocketFrame frame) override {
        std::unique_lock lock(mutex);
        if (closing) return;
        if (queue.size() - head >= answer.limits.maxQueueFrames ||
            queuedBytes + frame->size() > answer.limits.maxQueueBytes) {
            // A client that does not read: it goes, with the cause if it can still take it. What
            // is queued and not begun would never be read before the close: it is dropped, so that
            // the cause goes out next, not behind a full queue the client cannot get through.
            DropUnsent();
            BeginClose(answer.limits.overflowFrame);
            return;
        }
        if (!Push(std::move(frame))) return;
        lock.unlock();
        StartWriting();
    }

    void Close(http::SocketFrame last) override {
        std::lock_guard lock(mutex);
        if (!closing) BeginClose(std::move(last));
    }

    void PingEvery(int seconds) override {
        // The timer belongs to the connection's thread.
        asio::post(ws.get_executor(), [self = shared_from_this(), seconds] {
            if (!self->handler || self->pingOverride == seconds) return;
            self->pingOverride = seconds;
            const auto soonest = OnPingStep(std::chrono::steady_clock::now() + std::chrono::seconds(self->PingSeconds()));
            if (self->pingTimer.expiry() > soonest) self->SchedulePing(std::chrono::seconds(self->PingSeconds()));
        });
    }

    void CloseSoon() override { Close(nullptr); }
    void CloseWith(std::shared_ptr<const std::string> last) override { Close(std::move(last)); }

    // At shutdown: the service hears of the end now, while what it holds still exists.
    void CloseNow() override { Finish(); }

private:
    void OnAccept(beast::error_code ec) {
        if (ec) return;
        // The opener is used once; what it holds does not stay with the connection.
        auto open = std::move(answer.open);
        answer.open = nullptr;
        handler = open(shared_from_this());
        if (!handler) return Shutdown();
        ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong) missedPongs = 0;
            if (kind == websocket::frame_type::ping && ++pingsThisSecond > kClientPingsPerSecond) {
                auto now = std::chrono::steady_clock::now();
                if (now - pingSecondStart >= std::chrono::seconds(1)) {
                    pingSecondStart = now;
                    pingsThisSecond = 1;
                } else if (!pingFlood) {
                    // The connection ends once the read that brought it lets go (it is running
                    // now): its socket closes, so the read ends with an error, and OnRead tells the
                    // service.
                    pingFlood = true;
                    asio::post(ContextExecutor(ws.next_layer()), [self = shared_from_this()] {
                        beast::error_code ignored;
                        auto& socket = LowestSocket(self->ws.next_layer());
                        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
                        socket.close(ignored);
                    });
                }
            }
        });
        handler->OnOpen();
        SchedulePing(FirstPingDelay(PingSeconds()));
        Read();
    }

    void Read() {
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        if (!handler) return;
        if (pingFlood) {
            handler->OnBadFrame("too many pings");
            return Finish();
        }
        if (ec == websocket::error::message_too_big) {
            // Far over the limit: Beast has already closed with code 1009 (too big).
            handler->OnBadFrame("frame too large");
            return Finish();
        }
        if (ec) return Finish();
        if (!ws.got_text()) {
            buffer.consume(buffer.size());
            handler->OnBadFrame("text frames only");
            return Read();
        }
        auto data = buffer.cdata();
        bool keep = handler->OnText(std::string_view(static_cast<const char*>(data.data()), data.size()));
        buffer.consume(buffer.size());
        if (buffer.capacity() > 2 * answer.limits.maxFrameBytes) buffer.shrink_to_fit();
        if (!keep) return;  // the handler closed it; reading stops, the queue drains
        Read();
    }

    int PingSeconds() const {
        if (pingOverride > 0) return pingOverride;
        return answer.limits.pingSeconds > 0 ? answer.limits.pingSeconds : 10;
    }

    // Every pingSeconds a ping; a connection that has answered neither of the last two is dropped.
    // The first comes after `delay` (on the next step of the grid), the next ones a period after
    // the one before was due (not after it ran): pings held up by a busy moment do not stay
    // bunched in the periods after it.
    void SchedulePing(std::optional<std::chrono::milliseconds> delay) {
        if (delay) pingTimer.expires_at(OnPingStep(std::chrono::steady_clock::now() + *delay));
        else pingTimer.expires_at(pingTimer.expiry() + std::chrono::seconds(PingSeconds()));
        pingTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->PingTick();
        });
    }

    void PingTick() {
        if (missedPongs >= 2) return Shutdown();
        {
            std::lock_guard lock(mutex);
            if (closing) return;
            ++missedPongs;
            // A null entry in the queue is a ping.
            queue.push_back(nullptr);
            if (!writing) {
                writing = true;
                asio::post(ws.get_executor(), [self = shared_from_this()] { self->WriteNext(); });
            }
        }
        SchedulePing(std::nullopt);
    }

    // Called with the lock held. True when the caller must start the writing (after letting go of
    // the lock): the queue was idle.
    bool Push(http::SocketFrame frame) {
        queuedBytes += frame->size();
        queue.push_back(std::move(frame));
        if (writing) return false;
        writing = true;
        return true;
    }

    // A relay runs on the sender's thread, and a room's two seats are most often on the same one:
    // there the write starts at once, in the handler that read the sender's frame, instead of in a
    // handler posted after it (one more turn of the event loop, and with it one more epoll_wait).
    // From another thread the write is posted to the connection's own.
    void StartWriting() {
        if (ContextExecutor(ws.next_layer()).running_in_this_thread()) return WriteNext();
        asio::post(ws.get_executor(), [self = shared_from_this()] { self->WriteNext(); });
    }

    // Called with the lock held. Keeps only the frame being written, which must end whole.
    void DropUnsent() {
        const size_t keep = std::min(queue.size(), head + (writing ? 1 : 0));
        for (size_t i = keep; i < queue.size(); ++i)
            if (queue[i]) queuedBytes -= queue[i]->size();
        queue.resize(keep);
    }

    // Called with the lock held.
    void BeginClose(http::SocketFrame last) {
        closing = true;
        if (last) {
            queuedBytes += last->size();
            queue.push_back(std::move(last));
        }
        if (!writing) {
            writing = true;
            asio::post(ws.get_executor(), [self = shared_from_this()] { self->WriteNext(); });
        }
        // A client that does not read would hold the last frames forever. Timers belong to the
        // connection's thread, and this may run on another.
        asio::post(ws.get_executor(), [self = shared_from_this()] {
            self->closeTimer.expires_after(kCloseGrace);
            self->closeTimer.async_wait([self](beast::error_code ec) {
                if (!ec) self->Shutdown();
            });
        });
    }

    void WriteNext() {
        http::SocketFrame next;
        {
            std::lock_guard lock(mutex);
            if (head == queue.size()) {
                queue.clear();
                head = 0;
                writing = false;
                if (closing && !closeSent) {
                    closeSent = true;
                    ws.async_close(websocket::close_code::normal,
                                   [self = shared_from_this()](beast::error_code) { self->Shutdown(); });
                }
                return;
            }
            next = queue[head];
        }
        if (!next) {  // a ping takes its turn among the frames: one write at a time
            ws.async_ping({}, [self = shared_from_this()](beast::error_code ec) { self->OnWrite(ec); });
            return;
        }
        ws.text(true);
        ws.async_write(asio::buffer(*next), [self = shared_from_this(), next](beast::error_code ec, std::size_t) {
            self->OnWrite(ec);
        });
    }

    void OnWrite(beast::error_code ec) {
        {
            std::lock_guard lock(mutex);
            if (queue[head]) queuedBytes -= queue[head]->size();
            queue[head].reset();
            ++head;
            if (head > 64 && head * 2 > queue.size()) {
                queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
                head = 0;
            }
        }
        if (ec) return Shutdown();
        WriteNext();
    }

    // The read side ended.
    void Finish() {
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        Shutdown();
    }

    // On the connection's thread. The service hears of the end once, and lets go of the link.
    void Shutdown() {
        beast::error_code ec;
        closeTimer.cancel();
        pingTimer.cancel();
        auto& socket = LowestSocket(ws.next_layer());
        if (socket.is_open()) {
            socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
            socket.close(ec);
        }
        if (handler) {
            auto h = std::move(handler);
            h->OnClose();
        }
    }

    websocket::stream<Layer> ws;
    http::UpgradeAnswer answer;
    std::shared_ptr<http::SocketHandler> handler;
    beast::flat_buffer buffer;
    Timer closeTimer;
    Timer pingTimer;
    int missedPongs = 0;  // pings sent since the last pong; on the connection's thread
    int pingOverride = 0;  // PingEvery's period; on the connection's thread
    int pingsThisSecond = 0;  // the client's, since pingSecondStart
    std::chrono::steady_clock::time_point pingSecondStart = std::chrono::steady_clock::now();
    bool pingFlood = false;
    std::mutex mutex;
    std::vector<http::SocketFrame> queue;
    size_t head = 0;
    size_t queuedBytes = 0;
    bool writing = false;
    bool closing = false;
    bool closeSent = false;
    ConnectionTable& table;
    std::shared_ptr<ConnectionTable::Entry> entry;
};

}  // namespace

bool IsWebSocketUpgrade(const bhttp::request<bhttp::string_body>& req) { return websocket::is_upgrade(req); }

void StartWebSocket(beast::tcp_stream stream, bhttp::request<bhttp::string_body> req, http::UpgradeAnswer answer,
                    ConnectionTable& table, std::shared_ptr<ConnectionTable::Entry> entry) {
    auto socket = TakeSocket(stream);
    if (!socket) {
        beast::error_code ec;
        stream.socket().close(ec);
        table.Remove(*entry);
        return;
    }
    ConnectionTable::Entry& place = *entry;
    auto session =
        std::make_shared<WebSocketSession<Socket>>(std::move(*socket), std::move(answer), table, std::move(entry));
    table.Upgraded(place, session);
    session->Start(std::move(req));
}

void StartWebSocket(beast::ssl_stream<beast::tcp_stream> stream, bhttp::request<bhttp::string_body> req,
                    http::UpgradeAnswer answer, ConnectionTable& table, std::shared_ptr<ConnectionTable::Entry> entry) {
    stream.next_layer().expires_never();  // the WebSocket's own time-outs from here
    ConnectionTable::Entry& place = *entry;
    auto session =
        std::make_shared<WebSocketSession<TlsLayer>>(std::move(stream), std::move(answer), table, std::move(entry));
    table.Upgraded(place, session);
    session->Start(std::move(req));
}

}  // namespace korvish::net
