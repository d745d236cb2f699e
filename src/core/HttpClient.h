#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace core {

class Environment;
class EventLoop;

struct HttpRequest {
    std::string method = "GET";
    std::string url; // http or https only
    // Only https, for the address and every redirect.
    bool secureOnly = false;
    // Sent as given: no content type is added to a body.
    std::vector<std::pair<std::string, std::string>> headers;
    // POST, PUT and PATCH send it even when empty (with its length).
    std::string body;
    bool followRedirects = false;
    // The transfer fails when nothing moves for this long (connecting included).
    std::chrono::seconds idleTimeout { 60 };
    // A larger answer body ends the transfer with `kBodyTooLarge`; 0 sets no limit.
    size_t maxBodyBytes = 0;
    // The transfer fails when it is not over after this long; 0 sets no limit.
    std::chrono::seconds totalTimeout { 0 };
    // The fraction of the body received so far, each time it grows, when the
    // answer names its length; called on the thread that runs the transfer.
    std::function<void(double)> progress;
};

struct HttpResponse {
    // 0 when no HTTP reply came; `error` then says why.
    long status = 0;
    std::string body;
    std::string error;
    // The final answer's header fields in arrival order, names in lower case.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first value of a header field (name in lower case), or "".
    std::string header(const std::string& name) const;
};

// How a failed transfer's `error` reads: the library's short sentence for
// the failure ("Couldn't connect to server"), or its detailed one that names
// the address and the time it took.
enum class HttpErrorText { Short, Detailed };

// The `error` of a transfer whose body passed `maxBodyBytes`.
inline constexpr const char* kBodyTooLarge = "the answer is larger than allowed";
// The `error` of a transfer that could not be started.
inline constexpr const char* kNoTransfer = "no transfer could be made";

// HTTP requests, all under way at once on one thread of the client's own
// that waits on their sockets, so a transfer that never ends holds up no
// other; each completion runs on the main loop. The transfer library is a
// module loaded on a worker by the first transfer. https servers are trusted
// through the system's store and, besides it, the certificates of the PEM
// file that `ZELKAI_EXTRA_CA_FILE` names.
class HttpClient {
public:
    static constexpr const char* kExtraCAFileVariable = "ZELKAI_EXTRA_CA_FILE";

    explicit HttpClient(Environment& environment);
    // Ends the transfers under way at once; their completions never run.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    static HttpClient& shared();

    using Completion = std::function<void(HttpResponse)>;
    void send(HttpRequest request, Completion completion);

    // The transfer itself, on the calling thread (a worker: the first
    // transfer loads the library).
    static HttpResponse perform(const HttpRequest& request, HttpErrorText errorText = HttpErrorText::Short);

    // Ends every transfer under way or waiting, now; their completions never
    // run. The client takes new ones afterwards (at quit, none come).
    void cancelAll();

private:
    class Transfers;
    EventLoop& m_loop;
    std::unique_ptr<Transfers> m_transfers;
};

} // namespace core
