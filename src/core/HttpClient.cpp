#include "core/HttpClient.h"

#include "core/AsciiText.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/HttpEngine.h"
#include "core/LoadableModule.h"

#include <deque>
#include <mutex>
#include <utility>

namespace core {

namespace {

LoadableModule& httpModule()
{
    static LoadableModule module("http");
    return module;
}

// Why the request's address is not fetched; "" when it is.
std::string addressRefusal(const HttpRequest& request)
{
    auto lower = asciiLowered(request.url.substr(0, 8));
    if (lower.starts_with("https://") || (!request.secureOnly && lower.starts_with("http://")))
        return {};
    return request.secureOnly ? "only https addresses are fetched" : "only http and https addresses are fetched";
}

} // namespace

Result<HttpEngine*> httpEngine()
{
    return httpModule().entry<HttpEngine>();
}

bool httpEngineLoaded()
{
    return httpModule().isLoaded();
}

// The client's transfers: the engine's once the module is loaded; until
// then the requests wait, in order, while a worker loads it.
class HttpClient::Transfers {
public:
    explicit Transfers(EventLoop& loop)
        : m_state(std::make_shared<State>(loop))
    {
    }
    ~Transfers()
    {
        std::unique_ptr<HttpTransfers> running;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->closed = true;
            m_state->waiting.clear();
            running = std::move(m_state->running);
        }
        // Ends its transfers and its thread.
        running.reset();
    }
    Transfers(const Transfers&) = delete;
    Transfers& operator=(const Transfers&) = delete;

    void add(HttpRequest request, Completion completion)
    {
        // The engine's thread hands the answer to the main loop.
        HttpTransfers::Finished finished = [&loop = m_state->loop, completion = std::move(completion)](HttpResponse response) mutable {
            loop.post([completion = std::move(completion), response = std::move(response)]() mutable {
                if (completion)
                    completion(std::move(response));
            });
        };
        std::lock_guard lock(m_state->mutex);
        if (!m_state->running && !m_state->loading && httpEngineLoaded()) {
            if (auto engine = httpEngine(); engine.has_value())
                m_state->running = engine.value()->makeTransfers();
        }
        if (m_state->running) {
            m_state->running->add(std::move(request), std::move(finished));
            return;
        }
        m_state->waiting.emplace_back(std::move(request), std::move(finished));
        if (std::exchange(m_state->loading, true))
            return;
        globalQueue(QueuePriority::Utility).async([state = m_state] { load(*state); });
    }

    void cancelAll()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->waiting.clear();
        if (m_state->running)
            m_state->running->cancelAll();
    }

private:
    struct State {
        explicit State(EventLoop& given)
            : loop(given)
        {
        }
        EventLoop& loop;
        std::mutex mutex;
        bool loading = false;
        bool closed = false;
        std::deque<std::pair<HttpRequest, HttpTransfers::Finished>> waiting;
        std::unique_ptr<HttpTransfers> running;
    };

    // On a worker: loads the module, then starts the requests that waited.
    // A module that can't be loaded fails them with the loader's reason.
    static void load(State& state)
    {
        auto engine = httpEngine();
        std::deque<std::pair<HttpRequest, HttpTransfers::Finished>> failed;
        {
            std::lock_guard lock(state.mutex);
            state.loading = false;
            if (state.closed)
                return;
            if (engine.has_value()) {
                state.running = engine.value()->makeTransfers();
                for (auto& [request, finished] : state.waiting)
                    state.running->add(std::move(request), std::move(finished));
            } else {
                failed.swap(state.waiting);
            }
            state.waiting.clear();
        }
        for (auto& [request, finished] : failed) {
            HttpResponse response;
            response.error = engine.error().message();
            finished(std::move(response));
        }
    }

    std::shared_ptr<State> m_state;
};

std::string HttpResponse::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return "";
}

HttpClient::HttpClient(Environment& environment)
    : m_loop(environment.loop())
    , m_transfers(std::make_unique<Transfers>(m_loop))
{
}

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared()
{
    return env().shared<HttpClient>();
}

void HttpClient::send(HttpRequest request, Completion completion)
{
    if (auto refusal = addressRefusal(request); !refusal.empty()) {
        m_loop.post([completion = std::move(completion), refusal = std::move(refusal)]() mutable {
            HttpResponse response;
            response.error = std::move(refusal);
            if (completion)
                completion(std::move(response));
        });
        return;
    }
    m_transfers->add(std::move(request), std::move(completion));
}

void HttpClient::cancelAll()
{
    m_transfers->cancelAll();
}

HttpResponse HttpClient::perform(const HttpRequest& request, HttpErrorText errorText)
{
    HttpResponse response;
    response.error = addressRefusal(request);
    if (!response.error.empty())
        return response;
    auto engine = httpEngine();
    if (!engine.has_value()) {
        response.error = engine.error().message();
        return response;
    }
    return engine.value()->perform(request, errorText);
}

} // namespace core
