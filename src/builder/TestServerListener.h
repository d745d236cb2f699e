#pragma once

#include "core/Result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace builder {

// The HTTP side of the builder's test server: a listener on 127.0.0.1 at a
// port the system picks, serving one request per connection and closing each
// connection after its one reply. Connections are served on a thread of the
// listener's own.
//
// Before a body is read, the head must name this listener in its one `Host`
// (and in its one `Origin` when there is one), with a target that is a path
// or an address of this listener, carry the token as its `token` query
// member, use POST and announce no more than the body limit. The head must
// arrive within the head time and the whole request within the request time,
// or its connection is closed unanswered. Connections that have not shown the
// token and those that have are limited apart: beyond its limit, a new
// connection closes the oldest one without the token, and one that shows the
// token beyond the other limit is closed unanswered. So the listener's
// descriptors stay few, and silent peers cannot keep the token's holder out.
class TestServerListener {
public:
    enum class Status {
        OK = 200,
        Accepted = 202,
        BadRequest = 400,
        Forbidden = 403,
        MethodNotAllowed = 405,
    };

    struct Limits {
        std::uint64_t maxBodyBytes = 8 * 1024 * 1024;
        std::chrono::milliseconds headTime { 2'000 };
        std::chrono::milliseconds requestTime { 30'000 };
        // Of connections that have shown the token.
        std::size_t maxConnections = 32;
        std::size_t maxUnprovenConnections = 32;
    };

    // Sends the one reply of a request, with a JSON body or none. The first
    // call counts; it does nothing once the listener is gone. Call it on the
    // listener's thread or the main thread.
    using Reply = std::function<void(Status status, std::optional<std::string> jsonBody)>;
    // Receives the body of every request that passed the checks, on the
    // listener's thread. The request's connection waits for the reply.
    using RequestHandler = std::function<void(std::string body, Reply reply)>;

    // Binds and listens before it answers.
    static core::Result<std::unique_ptr<TestServerListener>> listen(std::string token, RequestHandler handler, Limits limits);
    ~TestServerListener(); // closes the listener and every connection
    TestServerListener(const TestServerListener&) = delete;
    TestServerListener& operator=(const TestServerListener&) = delete;

    std::uint16_t port() const;
    // Connections open now, those waiting for their reply included.
    std::size_t connectionCount() const;

    struct State;

private:
    explicit TestServerListener(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace builder
