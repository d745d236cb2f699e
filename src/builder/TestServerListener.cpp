#include "builder/TestServerListener.h"

#include "core/ConstantTime.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>

#include <array>
#include <atomic>
#include <list>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace builder {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// How long a connection may go on sending after its reply before it is closed.
constexpr std::chrono::seconds kDrainTime { 2 };
// How long accepting pauses after the system refused a connection (no file descriptors left, say).
constexpr std::chrono::milliseconds kAcceptRetryDelay { 100 };

std::string_view view(beast::string_view text)
{
    return { text.data(), text.size() };
}

void closeOnExec(int descriptor)
{
    int flags = ::fcntl(descriptor, F_GETFD);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

// The value of the first `token` member of the target's query, unescaped as sent.
std::optional<std::string_view> tokenMember(std::string_view target)
{
    auto question = target.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    auto query = target.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        auto ampersand = query.find('&');
        auto member = query.substr(0, ampersand);
        constexpr std::string_view kKey = "token=";
        if (member.substr(0, kKey.size()) == kKey)
            return member.substr(kKey.size());
        if (ampersand == std::string_view::npos)
            break;
        query.remove_prefix(ampersand + 1);
    }
    return std::nullopt;
}

// The authority of an absolute-form target ("http://host:port/path"); none
// for any other form.
std::optional<std::string_view> absoluteTargetHost(std::string_view target)
{
    constexpr std::string_view kScheme = "http://";
    if (target.size() < kScheme.size() || !beast::iequals(beast::string_view(target.data(), kScheme.size()), beast::string_view(kScheme.data(), kScheme.size())))
        return std::nullopt;
    auto rest = target.substr(kScheme.size());
    return rest.substr(0, rest.find_first_of("/?#"));
}

bool sameSecret(std::string_view given, std::string_view secret)
{
    return core::constantTimeEquals(given, secret);
}

// Errors of the peer's HTTP, as against the connection ending or failing.
bool isMalformedRequest(const beast::error_code& error)
{
    if (error.category() != http::make_error_code(http::error::bad_target).category())
        return false;
    return error != http::error::end_of_stream && error != http::error::partial_message;
}

} // namespace

class Connection;

struct TestServerListener::State {
    State(std::string token, RequestHandler handler, Limits limits)
        : token(std::move(token))
        , handler(std::move(handler))
        , limits(limits)
    {
    }

    void accept();
    Reply replyFor(const std::shared_ptr<Connection>& connection);
    // Takes the connection out of those waiting for their reply; false when it was not there.
    bool stopWaiting(const std::shared_ptr<Connection>& connection)
    {
        std::lock_guard lock(waitingMutex);
        return waiting.erase(connection) > 0;
    }

    const std::string token;
    const RequestHandler handler;
    const Limits limits;
    std::atomic<std::size_t> connections { 0 };
    // On the listener's thread: those that have not shown the token yet,
    // oldest first, and how many have.
    std::list<Connection*> unproven;
    std::atomic<std::size_t> proven { 0 };
    std::uint16_t port = 0;
    std::string hostWithPort[2];
    std::string origins[2];

    net::io_context io { 1 };
    tcp::acceptor acceptor { io };
    net::steady_timer acceptRetry { io };
    // Connections whose request went to the handler: nothing else holds them
    // while they wait for their reply.
    std::mutex waitingMutex;
    std::set<std::shared_ptr<Connection>> waiting;
    std::thread thread;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using Status = TestServerListener::Status;

    Connection(TestServerListener::State& server, tcp::socket socket)
        : m_server(server)
        , m_stream(std::move(socket))
        , m_unprovenPlace(server.unproven.insert(server.unproven.end(), this))
    {
        ++m_server.connections;
        m_parser.body_limit(server.limits.maxBodyBytes);
    }
    ~Connection()
    {
        if (m_unprovenPlace)
            m_server.unproven.erase(*m_unprovenPlace);
        if (m_proven)
            --m_server.proven;
        --m_server.connections;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start()
    {
        m_stream.expires_after(m_server.limits.headTime);
        http::async_read_header(m_stream, m_buffer, m_parser, [self = shared_from_this()](beast::error_code error, std::size_t) {
            self->headRead(error);
        });
    }

    // On the listener's thread.
    void send(Status status, std::optional<std::string> body)
    {
        m_response.result(static_cast<unsigned>(status));
        m_response.version(11);
        m_response.set(http::field::connection, "close");
        if (body) {
            m_response.set(http::field::content_type, "application/json");
            m_response.body() = std::move(*body);
        }
        m_response.content_length(m_response.body().size());
        m_stream.expires_after(m_server.limits.requestTime);
        http::async_write(m_stream, m_response, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) {
                self->close();
                return;
            }
            self->drain();
        });
    }

    net::any_io_executor executor() { return m_stream.get_executor(); }

    // Makes room for a newer connection: this one has not shown the token.
    void giveWay()
    {
        m_server.unproven.erase(*m_unprovenPlace);
        m_unprovenPlace.reset();
        close();
    }

private:
    void headRead(const beast::error_code& error)
    {
        // Given way to a newer connection after its head was read.
        if (!m_unprovenPlace)
            return;
        if (error) {
            failed(error);
            return;
        }
        const auto& request = m_parser.get();
        if (!isOwnHost(request) || !sameSecret(tokenMember(view(request.target())).value_or(""), m_server.token)) {
            send(Status::Forbidden, std::nullopt);
            return;
        }
        m_server.unproven.erase(*m_unprovenPlace);
        m_unprovenPlace.reset();
        if (m_server.proven >= m_server.limits.maxConnections) {
            close();
            return;
        }
        m_proven = true;
        ++m_server.proven;
        if (view(request.method_string()) != "POST") {
            send(Status::MethodNotAllowed, std::nullopt);
            return;
        }
        if (auto length = m_parser.content_length(); length && *length > m_server.limits.maxBodyBytes) {
            send(Status::BadRequest, std::nullopt);
            return;
        }
        if (m_parser.is_done()) {
            requestRead();
            return;
        }
        m_stream.expires_after(m_server.limits.requestTime);
        http::async_read(m_stream, m_buffer, m_parser, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error)
                self->failed(error);
            else
                self->requestRead();
        });
    }

    // The page of another site that the browser reaches by a name bound to
    // 127.0.0.1 sends its own host, and its own origin when it has one. A
    // second Host or Origin, or an address of another host in the request
    // line, could make one of them say what another part of the way reads
    // differently: refused.
    bool isOwnHost(const http::request<http::string_body>& request) const
    {
        if (request.count(http::field::host) != 1 || request.count(http::field::origin) > 1)
            return false;
        auto host = request.find(http::field::host);
        if (!isOneOf(view(host->value()), m_server.hostWithPort))
            return false;
        auto target = view(request.target());
        if (target.empty() || target.front() != '/') {
            auto authority = absoluteTargetHost(target);
            if (!authority || !isOneOf(*authority, m_server.hostWithPort))
                return false;
        }
        auto origin = request.find(http::field::origin);
        return origin == request.end() || isOneOf(view(origin->value()), m_server.origins);
    }

    static bool isOneOf(std::string_view value, const std::string (&allowed)[2])
    {
        for (const auto& candidate : allowed)
            if (beast::iequals(beast::string_view(value.data(), value.size()), candidate))
                return true;
        return false;
    }

    void requestRead()
    {
        m_stream.expires_never();
        auto self = shared_from_this();
        {
            std::lock_guard lock(m_server.waitingMutex);
            m_server.waiting.insert(self);
        }
        m_server.handler(std::move(m_parser.get().body()), m_server.replyFor(self));
    }

    void failed(const beast::error_code& error)
    {
        if (isMalformedRequest(error))
            send(Status::BadRequest, std::nullopt);
        else
            close();
    }

    // What the peer still sends is read and dropped for a while, so that
    // closing with unread bytes does not reset the connection under the
    // reply it has not read yet.
    void drain()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(kDrainTime);
        readAndDrop();
    }

    void readAndDrop()
    {
        m_stream.async_read_some(net::buffer(m_dropped), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error)
                self->close();
            else
                self->readAndDrop();
        });
    }

    void close()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }

    TestServerListener::State& m_server;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    http::request_parser<http::string_body> m_parser;
    http::response<http::string_body> m_response;
    std::array<char, 4096> m_dropped {};
    std::optional<std::list<Connection*>::iterator> m_unprovenPlace;
    bool m_proven = false;
};

void TestServerListener::State::accept()
{
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted)
            return;
        if (error) {
            acceptRetry.expires_after(kAcceptRetryDelay);
            acceptRetry.async_wait([this](beast::error_code waitError) {
                if (!waitError)
                    accept();
            });
            return;
        }
        // The one silent longest gives way, so a flood takes no more
        // descriptors than the limit and cannot keep the builder out.
        if (unproven.size() >= limits.maxUnprovenConnections && !unproven.empty())
            unproven.front()->giveWay();
        closeOnExec(socket.native_handle());
        std::make_shared<Connection>(*this, std::move(socket))->start();
        accept();
    });
}

TestServerListener::Reply TestServerListener::State::replyFor(const std::shared_ptr<Connection>& connection)
{
    return [this, weak = std::weak_ptr<Connection>(connection)](Status status, std::optional<std::string> body) {
        // A connection still there is still waiting, so the listener is still there too.
        auto connection = weak.lock();
        if (!connection || !stopWaiting(connection))
            return;
        net::post(connection->executor(), [connection, status, body = std::move(body)]() mutable {
            connection->send(status, std::move(body));
        });
    };
}

core::Result<std::unique_ptr<TestServerListener>> TestServerListener::listen(std::string token, RequestHandler handler, Limits limits)
{
    auto state = std::make_unique<State>(std::move(token), std::move(handler), limits);
    beast::error_code error;
    tcp::endpoint loopback(net::ip::address_v4::loopback(), 0);
    state->acceptor.open(loopback.protocol(), error);
    if (!error) {
        closeOnExec(state->acceptor.native_handle());
        state->acceptor.bind(loopback, error);
    }
    if (!error)
        state->acceptor.listen(net::socket_base::max_listen_connections, error);
    if (!error)
        state->port = state->acceptor.local_endpoint(error).port();
    if (error)
        return core::Error("could not listen on 127.0.0.1: " + error.message());

    auto port = std::to_string(state->port);
    state->hostWithPort[0] = "127.0.0.1:" + port;
    state->hostWithPort[1] = "localhost:" + port;
    state->origins[0] = "http://127.0.0.1:" + port;
    state->origins[1] = "http://localhost:" + port;
    state->accept();
    state->thread = std::thread([io = &state->io] { io->run(); });
    return std::unique_ptr<TestServerListener>(new TestServerListener(std::move(state)));
}

TestServerListener::TestServerListener(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

TestServerListener::~TestServerListener()
{
    m_state->io.stop();
    m_state->thread.join();
    // The rest goes with the io context, which drops the handlers that hold the others.
    std::lock_guard lock(m_state->waitingMutex);
    m_state->waiting.clear();
}

std::uint16_t TestServerListener::port() const
{
    return m_state->port;
}

std::size_t TestServerListener::connectionCount() const
{
    return m_state->connections;
}

} // namespace builder
