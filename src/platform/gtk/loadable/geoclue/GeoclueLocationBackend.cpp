#include "platform/gtk/loadable/geoclue/GeoclueLocationBackend.h"

#include "core/EventLoop.h"
#include "platform/gtk/GObjectPtr.h"

#include <geoclue.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::gtk {

namespace {

constexpr const char* kGeoclueName = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
// The path a client's update names when it carries no location.
constexpr std::string_view kNoObject = "/";

// The service's own sentence, without the D-Bus error name GLib puts in front.
std::string sentence(GErrorPtr& error, const char* fallback)
{
    if (error)
        g_dbus_error_strip_remote_error(error.get());
    return error.message(fallback);
}

} // namespace

struct GeoclueLocationBackend::State {
    State(core::EventLoop& loop, std::string desktopId, std::chrono::milliseconds timeLimit, GeoclueModule::OpenBus openBus)
        : loop(loop)
        , desktopId(std::move(desktopId))
        , timeLimit(timeLimit)
        , openBus(openBus)
    {
    }
    core::EventLoop& loop;
    std::string desktopId;
    std::chrono::milliseconds timeLimit;
    GeoclueModule::OpenBus openBus;
    core::TaskId limitTimer = 0;
    GeoclueLocationBackend* owner = nullptr; // none once the service is gone
    GObjectPtr<GDBusConnection> connection;
    GObjectPtr<GClueClient> client;
    // A request waits for the client's next update.
    bool asking = false;
    // Those waiting for the agent's answer to the next start.
    std::vector<std::function<void(AgentAnswer)>> probes;
    std::function<void(AgentAnswer)> observer;
    // The manager is being asked for the client; the client is being started.
    bool connecting = false;
    bool starting = false;

    bool wanted() const { return asking || !probes.empty(); }

    using Pointer = std::shared_ptr<State>;

    // A reference to the state that an asynchronous call carries to its callback.
    static gpointer hold(const Pointer& state) { return new Pointer(state); }
    static Pointer take(gpointer data)
    {
        std::unique_ptr<Pointer> held(static_cast<Pointer*>(data));
        return *held;
    }

    void report(const std::vector<LocationFix>& fixes)
    {
        disarm();
        if (owner && owner->delegate())
            owner->delegate()->didUpdateLocations(fixes);
    }
    void answerAgent(AgentAnswer answer)
    {
        if (observer && answer != AgentAnswer::NoService)
            observer(answer);
        for (auto& probe : std::exchange(probes, {}))
            probe(answer);
    }
    // The service could not be reached or started: those waiting for the
    // agent hear that there is none to ask, and the request fails.
    void fail(const std::string& description)
    {
        connecting = false;
        answerAgent(AgentAnswer::NoService);
        failRequest(description);
    }
    void failRequest(const std::string& description)
    {
        if (!asking)
            return;
        asking = false;
        disarm();
        if (owner && owner->delegate())
            owner->delegate()->didFail(description);
    }

    static void arm(const Pointer& state)
    {
        state->disarm();
        state->limitTimer = state->loop.postDelayed(state->timeLimit, [weak = std::weak_ptr<State>(state)] {
            if (auto self = weak.lock())
                self->timedOut();
        });
    }
    void disarm()
    {
        if (limitTimer != 0)
            loop.cancel(std::exchange(limitTimer, 0));
    }
    // A service that started but never sends an update: the client stops
    // looking, and the next request starts it again.
    void timedOut()
    {
        limitTimer = 0;
        if (!asking)
            return;
        if (client)
            gclue_client_call_stop(client.get(), nullptr, nullptr, nullptr);
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count();
        failRequest("the location service gave no position within " + std::to_string(seconds) + " s");
    }

    static void managerReady(GObject*, GAsyncResult* result, gpointer data) noexcept
    {
        auto state = take(data);
        GErrorPtr error;
        GClueManager* manager = gclue_manager_proxy_new_finish(result, error.out());
        if (!manager) {
            state->fail(sentence(error, "the location service cannot be reached"));
            return;
        }
        gclue_manager_call_get_client(manager, nullptr, clientPathReady, hold(state));
        g_object_unref(manager);
    }

    static void clientPathReady(GObject* manager, GAsyncResult* result, gpointer data) noexcept
    {
        auto state = take(data);
        GErrorPtr error;
        gchar* path = nullptr;
        if (!gclue_manager_call_get_client_finish(GCLUE_MANAGER(manager), &path, result, error.out())) {
            state->fail(sentence(error, "the location service gives no client"));
            return;
        }
        gclue_client_proxy_new(state->connection.get(), G_DBUS_PROXY_FLAGS_NONE, kGeoclueName, path, nullptr, clientReady, hold(state));
        g_free(path);
    }

    static void clientReady(GObject*, GAsyncResult* result, gpointer data) noexcept
    {
        auto state = take(data);
        GErrorPtr error;
        GClueClient* client = gclue_client_proxy_new_finish(result, error.out());
        if (!client) {
            state->fail(sentence(error, "the location service gives no client"));
            return;
        }
        state->connecting = false;
        state->client = GObjectPtr<GClueClient>::adopt(client);
        g_signal_connect_data(client, "location-updated", G_CALLBACK(locationUpdated), new std::weak_ptr<State>(state),
            [](gpointer held, GClosure*) { delete static_cast<std::weak_ptr<State>*>(held); }, GConnectFlags(0));
        // Both are sent before the start, on the same connection, so the service has them when it starts.
        gclue_client_set_desktop_id(client, state->desktopId.c_str());
        gclue_client_set_requested_accuracy_level(client, GCLUE_ACCURACY_LEVEL_STREET);
        // A request given up meanwhile starts nothing.
        if (state->wanted())
            start(state);
    }

    static void start(const Pointer& state)
    {
        if (state->starting)
            return;
        state->starting = true;
        gclue_client_call_start(state->client.get(), nullptr, started, hold(state));
    }

    // The client when there is one, else the manager's, then its start.
    static void connect(const Pointer& state)
    {
        if (state->client) {
            start(state);
            return;
        }
        if (state->connecting)
            return;
        state->connecting = true;
        if (!state->connection)
            state->connection = state->openBus();
        if (!state->connection) {
            state->loop.post([weak = std::weak_ptr<State>(state)] {
                if (auto state = weak.lock())
                    state->fail("this computer has no system bus");
            });
            return;
        }
        gclue_manager_proxy_new(state->connection.get(),
            static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES | G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS), kGeoclueName,
            kManagerPath, nullptr, managerReady, hold(state));
    }

    static void started(GObject* client, GAsyncResult* result, gpointer data) noexcept
    {
        auto state = take(data);
        state->starting = false;
        GErrorPtr error;
        if (gclue_client_call_start_finish(GCLUE_CLIENT(client), result, error.out())) {
            state->answerAgent(AgentAnswer::Allowed);
            // Started only to hear the agent: it stops looking at once.
            if (!state->asking)
                gclue_client_call_stop(GCLUE_CLIENT(client), nullptr, nullptr, nullptr);
            return;
        }
        // The agent's refusal (or the service's own, without an agent).
        if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED))
            state->answerAgent(AgentAnswer::Refused);
        // The next request asks the manager again: the client may be gone with the service.
        if (state->client.get() == GCLUE_CLIENT(client))
            state->client.reset();
        state->fail(sentence(error, "the location service did not start"));
    }

    static void locationUpdated(GClueClient* client, const gchar*, const gchar* path, gpointer data) noexcept
    {
        auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
        if (!state || !state->asking)
            return;
        state->asking = false;
        // One update answers the request: the service stops looking until the next one.
        gclue_client_call_stop(client, nullptr, nullptr, nullptr);
        if (!path || path == kNoObject) {
            state->report({});
            return;
        }
        gclue_location_proxy_new(state->connection.get(), G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS, kGeoclueName, path, nullptr,
            locationReady, hold(state));
    }

    static void locationReady(GObject*, GAsyncResult* result, gpointer data) noexcept
    {
        auto state = take(data);
        GErrorPtr error;
        auto location = GObjectPtr<GClueLocation>::adopt(gclue_location_proxy_new_finish(result, error.out()));
        if (!location) {
            state->failRequest(sentence(error, "the location cannot be read"));
            return;
        }
        // A location whose properties could not be read carries no position.
        GVariant* latitude = g_dbus_proxy_get_cached_property(G_DBUS_PROXY(location.get()), "Latitude");
        if (!latitude) {
            state->report({});
            return;
        }
        g_variant_unref(latitude);
        state->report({ LocationFix { gclue_location_get_latitude(location.get()), gclue_location_get_longitude(location.get()),
            gclue_location_get_accuracy(location.get()) } });
    }
};

GeoclueLocationBackend::GeoclueLocationBackend(core::EventLoop& loop, std::string desktopId, std::chrono::milliseconds timeLimit,
    GeoclueModule::OpenBus openBus)
    : m_state(std::make_shared<State>(loop, std::move(desktopId), timeLimit, openBus))
{
    m_state->owner = this;
}

GeoclueLocationBackend::~GeoclueLocationBackend()
{
    // The state may outlive the loop in a call still on its way.
    m_state->disarm();
    m_state->owner = nullptr;
    m_state->observer = nullptr;
}

void GeoclueLocationBackend::requestLocation()
{
    if (m_state->asking)
        return;
    m_state->asking = true;
    State::arm(m_state);
    State::connect(m_state);
}

void GeoclueLocationBackend::askAgent(std::function<void(AgentAnswer)> answer)
{
    m_state->probes.push_back(std::move(answer));
    State::connect(m_state);
}

void GeoclueLocationBackend::setAgentObserver(std::function<void(AgentAnswer)> observer)
{
    m_state->observer = std::move(observer);
}

} // namespace platform::gtk
