#include "bridge/PermissionAnswers.h"
#include "media/LocationAsk.h"
#include "platform/gtk/DesktopPermissions.h"
#include "platform/gtk/GeoclueLocationService.h"
#include "platform/gtk/NominatimReverseGeocoder.h"
#include "support/LoopbackListener.h"
#include "support/PrivateSystemBus.h"
#include "support/TestEnvironment.h"

#include <geoclue.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

using nlohmann::json;
using platform::LocationFix;

constexpr const char* kClientPath = "/org/freedesktop/GeoClue2/Client/1";

// The desktop's location service on a system bus of the test's own, speaking
// the service's own Manager, Client and Location interfaces. It notes what the
// client is told ("start <desktop id> <accuracy level>", "stop"), fails the
// starts while the test says so, and sends an update when the test says so.
// It answers on a thread of its own.
class FakeGeoclue {
public:
    FakeGeoclue()
    {
        m_thread = std::thread([this] { serve(); });
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [this] { return m_ready; });
    }
    ~FakeGeoclue()
    {
        if (m_loop)
            g_main_loop_quit(m_loop);
        m_thread.join();
    }

    bool isReady() const { return m_owned; }
    std::vector<std::string> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    size_t starts()
    {
        std::lock_guard lock(m_mutex);
        return std::count_if(m_calls.begin(), m_calls.end(), [](const std::string& call) { return call.starts_with("start"); });
    }
    // Every start fails with the sentence until it is none again: the
    // agent's refusal, or another error of the service's.
    void failStarts(std::optional<std::string> sentence, std::string error = "org.freedesktop.DBus.Error.AccessDenied")
    {
        std::lock_guard lock(m_mutex);
        m_failure = std::move(sentence);
        m_failureName = std::move(error);
    }
    // The client's next update: a new location object with the fix, or none ("/").
    void update(std::optional<LocationFix> fix)
    {
        auto* sent = new std::pair<FakeGeoclue*, std::optional<LocationFix>>(this, fix);
        g_main_context_invoke(m_context, [](gpointer data) -> gboolean {
            std::unique_ptr<std::pair<FakeGeoclue*, std::optional<LocationFix>>> sent(static_cast<std::pair<FakeGeoclue*, std::optional<LocationFix>>*>(data));
            sent->first->sendUpdate(sent->second);
            return G_SOURCE_REMOVE;
        }, sent);
    }

private:
    void serve()
    {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        m_connection = g_dbus_connection_new_for_address_sync(m_bus.address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (m_connection) {
            m_manager = gclue_manager_skeleton_new();
            g_signal_connect(m_manager, "handle-get-client", G_CALLBACK(&FakeGeoclue::getClient), this);
            g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(m_manager), m_connection, "/org/freedesktop/GeoClue2/Manager", nullptr);
            GVariant* owned = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.GeoClue2", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                nullptr, nullptr);
            if (owned) {
                m_owned = true;
                g_variant_unref(owned);
            }
            m_loop = g_main_loop_new(m_context, FALSE);
        }
        {
            std::lock_guard lock(m_mutex);
            m_ready = true;
        }
        m_changed.notify_all();
        if (m_loop) {
            g_main_loop_run(m_loop);
            g_main_loop_unref(m_loop);
        }
        for (auto* location : m_locations)
            g_object_unref(location);
        if (m_client)
            g_object_unref(m_client);
        if (m_manager)
            g_object_unref(m_manager);
        if (m_connection)
            g_object_unref(m_connection);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    // The service's one client for the program's connection.
    static gboolean getClient(GClueManager* manager, GDBusMethodInvocation* invocation, gpointer data) noexcept
    {
        auto* self = static_cast<FakeGeoclue*>(data);
        if (!self->m_client) {
            self->m_client = gclue_client_skeleton_new();
            g_signal_connect(self->m_client, "handle-start", G_CALLBACK(&FakeGeoclue::start), self);
            g_signal_connect(self->m_client, "handle-stop", G_CALLBACK(&FakeGeoclue::stop), self);
            gclue_client_set_location(self->m_client, "/");
            g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(self->m_client), self->m_connection, kClientPath, nullptr);
        }
        gclue_manager_complete_get_client(manager, invocation, kClientPath);
        return TRUE;
    }

    static gboolean start(GClueClient* client, GDBusMethodInvocation* invocation, gpointer data) noexcept
    {
        auto* self = static_cast<FakeGeoclue*>(data);
        const char* desktopId = gclue_client_get_desktop_id(client);
        std::optional<std::string> failure;
        std::string failureName;
        {
            std::lock_guard lock(self->m_mutex);
            self->m_calls.push_back("start " + std::string(desktopId ? desktopId : "") + " " + std::to_string(gclue_client_get_requested_accuracy_level(client)));
            failure = self->m_failure;
            failureName = self->m_failureName;
        }
        if (failure) {
            g_dbus_method_invocation_return_dbus_error(invocation, failureName.c_str(), failure->c_str());
            return TRUE;
        }
        gclue_client_set_active(client, TRUE);
        gclue_client_complete_start(client, invocation);
        return TRUE;
    }

    static gboolean stop(GClueClient* client, GDBusMethodInvocation* invocation, gpointer data) noexcept
    {
        auto* self = static_cast<FakeGeoclue*>(data);
        {
            std::lock_guard lock(self->m_mutex);
            self->m_calls.push_back("stop");
        }
        gclue_client_set_active(client, FALSE);
        gclue_client_complete_stop(client, invocation);
        return TRUE;
    }

    void sendUpdate(const std::optional<LocationFix>& fix)
    {
        if (!m_client)
            return;
        std::string old = gclue_client_get_location(m_client);
        std::string path = "/";
        if (fix) {
            path = std::string(kClientPath) + "/Location/" + std::to_string(m_locations.size() + 1);
            GClueLocation* location = gclue_location_skeleton_new();
            gclue_location_set_latitude(location, fix->latitude);
            gclue_location_set_longitude(location, fix->longitude);
            gclue_location_set_accuracy(location, fix->accuracy);
            g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(location), m_connection, path.c_str(), nullptr);
            m_locations.push_back(location);
        }
        gclue_client_set_location(m_client, path.c_str());
        gclue_client_emit_location_updated(m_client, old.c_str(), path.c_str());
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    }

    test::PrivateSystemBus m_bus; // first: it outlives the thread that serves on it
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
    std::atomic<bool> m_owned { false };
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_connection = nullptr;
    GClueManager* m_manager = nullptr;
    GClueClient* m_client = nullptr;
    std::vector<GClueLocation*> m_locations;
    std::vector<std::string> m_calls;
    std::optional<std::string> m_failure;
    std::string m_failureName;
};

// The location family on the fake service, as the program sets it up.
struct GeoclueLocationTest : testing::Test {
    GeoclueLocationTest()
    {
        media::LocationAsk::shared().setService(std::make_unique<platform::gtk::GeoclueLocationService>(env.loop, "zelkai"));
    }

    // A page's location(): its answer, or "refused: " and the sentence, once there.
    using Answer = std::shared_ptr<std::optional<json>>;
    static Answer ask()
    {
        auto answer = std::make_shared<std::optional<json>>();
        media::handleLocationCall([answer](const json* result, const std::string* error) {
            EXPECT_FALSE(answer->has_value()) << "answered twice";
            *answer = error ? json("refused: " + *error) : result ? *result : json();
        });
        return answer;
    }
    // Turns GLib's loop and runs what the program's loop has due (the
    // location module's load posts there from a worker).
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            if (!g_main_context_iteration(nullptr, FALSE) && env.loop.runUntilIdle() == 0)
                std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    bool startsReach(size_t count)
    {
        return runUntil([&] { return geoclue.starts() >= count; });
    }

    FakeGeoclue geoclue; // first: the program's connection finds its bus
    test::TestEnvironment env;
};

const LocationFix kMadrid { 40.4168, -3.7038, 95 };
const LocationFix kLisbon { 38.7223, -9.1393, 80 };
const json kMadridAnswer = { { "latitude", 40.4168 }, { "longitude", -3.7038 }, { "accuracy", 95.0 } };

TEST_F(GeoclueLocationTest, TwoCallsBeforeTheFixBothGetItWithoutCityOrCountry)
{
    ASSERT_TRUE(geoclue.isReady());
    auto first = ask();
    auto second = ask();
    ASSERT_TRUE(startsReach(1));
    geoclue.update(kMadrid);
    ASSERT_TRUE(runUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_EQ(**first, kMadridAnswer);
    EXPECT_EQ(**second, kMadridAnswer);
    // The program's desktop id at street accuracy, and the client stops once answered.
    ASSERT_TRUE(runUntil([&] { return geoclue.calls().size() == 2; }));
    EXPECT_EQ(geoclue.calls(), (std::vector<std::string> { "start zelkai 6", "stop" }));
}

TEST_F(GeoclueLocationTest, AFailedStartReachesEveryWaiterAndTheNextCallTriesAgain)
{
    geoclue.failStarts("'zelkai' disallowed, no agent for UID 1000");
    auto first = ask();
    auto second = ask();
    ASSERT_TRUE(runUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_EQ(**first, "refused: location: 'zelkai' disallowed, no agent for UID 1000");
    EXPECT_EQ(**second, **first);

    geoclue.failStarts(std::nullopt);
    auto again = ask();
    ASSERT_TRUE(startsReach(2));
    geoclue.update(kMadrid);
    ASSERT_TRUE(runUntil([&] { return again->has_value(); }));
    EXPECT_EQ(**again, kMadridAnswer);
}

TEST_F(GeoclueLocationTest, AnUpdateWithoutALocationIsNotAvailable)
{
    auto answer = ask();
    ASSERT_TRUE(startsReach(1));
    geoclue.update(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, "refused: location: not available");
}

TEST_F(GeoclueLocationTest, ACallerAskingAgainFromItsAnswerWaitsForTheNextFix)
{
    std::optional<json> first, second;
    auto answer = [](std::optional<json>& into) {
        return [&into](std::optional<LocationFix> fix, std::optional<std::string> error) {
            media::answerLocation(fix, error, [&into](const json* result, const std::string* sentence) {
                into = sentence ? json("refused: " + *sentence) : *result;
            });
        };
    };
    auto& ask = media::LocationAsk::shared();
    ask.locate([&, again = answer(second)](std::optional<LocationFix> fix, std::optional<std::string> error) {
        answer(first)(fix, error);
        ask.locate(again);
    });
    ASSERT_TRUE(startsReach(1));
    geoclue.update(kMadrid);
    ASSERT_TRUE(runUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, kMadridAnswer);
    EXPECT_FALSE(second.has_value()) << "the fix that answered the first call answered the second";

    ASSERT_TRUE(startsReach(2));
    geoclue.update(kLisbon);
    ASSERT_TRUE(runUntil([&] { return second.has_value(); }));
    EXPECT_EQ((*second)["latitude"], kLisbon.latitude);
    EXPECT_EQ((*second)["accuracy"], kLisbon.accuracy);
}

TEST_F(GeoclueLocationTest, AServiceThatNeverSendsAFixIsGivenUpAtTheTimeLimitAndAskedAgain)
{
    auto first = ask();
    ASSERT_TRUE(startsReach(1));
    // The limit counts from the request that started the client.
    env.loop.advanceBy(29s);
    auto second = ask();
    runUntil([] { return false; }, 200ms);
    EXPECT_FALSE(first->has_value());
    EXPECT_FALSE(second->has_value());
    EXPECT_EQ(geoclue.starts(), 1u) << "a request is open";

    env.loop.advanceBy(1s);
    ASSERT_TRUE(runUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_EQ(**first, "refused: location: the location service gave no position within 30 s");
    EXPECT_EQ(**second, **first);
    ASSERT_TRUE(runUntil([&] { return geoclue.calls().size() == 2; }));
    EXPECT_EQ(geoclue.calls()[1], "stop");

    auto again = ask();
    ASSERT_TRUE(startsReach(2));
    geoclue.update(kMadrid);
    ASSERT_TRUE(runUntil([&] { return again->has_value(); }));
    EXPECT_EQ(**again, kMadridAnswer);
}

// The program as main() wires it: the page's location service tells the
// desktop's permissions what GeoClue's agent answered, and those are the
// program's permissions; they ask the agent through a client of their own.
struct GeoclueAgentTest : GeoclueLocationTest {
    using Service = platform::gtk::GeoclueLocationService;
    GeoclueAgentTest()
    {
        auto service = std::make_unique<Service>(env.loop, Service::kProgramDesktopId);
        service->setAgentObserver([this](Service::AgentAnswer answer) { permissions.noteLocationAnswer(answer); });
        media::LocationAsk::shared().setService(std::move(service));
        env.platform.desktopPermissions = &permissions;
    }
    ~GeoclueAgentTest() override
    {
        media::LocationAsk::shared().setService(nullptr);
        env.platform.desktopPermissions = nullptr;
    }
    std::optional<bool> request()
    {
        std::optional<bool> granted;
        permissions.request("location", [&granted](bool answer) { granted = answer; });
        EXPECT_TRUE(runUntil([&] { return granted.has_value(); }));
        return granted;
    }

    platform::gtk::DesktopPermissions permissions { env.loop, env.platform.controls,
        std::make_unique<Service>(env.loop, Service::kProgramDesktopId), "/nonexistent" };
};

TEST_F(GeoclueAgentTest, TheAgentsRefusalIsTheLocationPermissionAndTheAnswerOfLocation)
{
    ASSERT_TRUE(geoclue.isReady());
    EXPECT_EQ(permissions.status("location"), platform::PermissionState::NotAsked);
    geoclue.failStarts("'zelkai' disallowed, no agent for UID 1000");
    EXPECT_EQ(request(), false);
    EXPECT_EQ(permissions.status("location"), platform::PermissionState::Refused);

    // A page's location() gets the refusal sentence, not the service's words.
    auto answer = ask();
    ASSERT_TRUE(runUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, "refused: " + bridge::permissionDeniedText(core::env(), "location"));

    // The person lets the program in: a later read asks the agent again and
    // the client it started stops at once.
    geoclue.failStarts(std::nullopt);
    env.loop.advanceBy(platform::gtk::DesktopPermissions::kRecheckInterval);
    auto starts = geoclue.starts();
    EXPECT_EQ(permissions.status("location"), platform::PermissionState::Refused);
    ASSERT_TRUE(runUntil([&] { return permissions.status("location") == platform::PermissionState::Allowed; }));
    EXPECT_EQ(geoclue.starts(), starts + 1);
    ASSERT_TRUE(runUntil([&] { return geoclue.calls().back() == "stop"; }));
}

TEST_F(GeoclueAgentTest, ARefusalHeardByAPageRequestRefusesTheNextCallsAtOnce)
{
    EXPECT_EQ(request(), true);
    ASSERT_TRUE(runUntil([&] { return geoclue.calls().size() == 2; }));
    EXPECT_EQ(geoclue.calls(), (std::vector<std::string> { "start zelkai 6", "stop" })) << "asked, then stopped at once";
    EXPECT_EQ(permissions.status("location"), platform::PermissionState::Allowed);

    // The person takes it back: the page's next request hears the refusal.
    geoclue.failStarts("'zelkai' disallowed by the person");
    auto answer = ask();
    ASSERT_TRUE(runUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, "refused: " + bridge::permissionDeniedText(core::env(), "location"));
    EXPECT_EQ(permissions.status("location"), platform::PermissionState::Refused);
}

TEST_F(GeoclueAgentTest, AServiceThatFailsOtherwiseGatesNothingAndKeepsItsWords)
{
    geoclue.failStarts("the service broke", "org.freedesktop.DBus.Error.Failed");
    auto answer = ask();
    ASSERT_TRUE(runUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, "refused: location: the service broke");
    EXPECT_EQ(permissions.status("location"), platform::PermissionState::NotAsked);
    EXPECT_EQ(request(), true);
    EXPECT_EQ(permissions.status("location"), platform::PermissionState::Allowed);
}

// A Nominatim server of the test's own: it answers every reverse query with
// the status and body the test gives, or holds it until it is gone, and
// notes each query's latitude.
class FakeNominatim {
public:
    FakeNominatim(int status, std::string body, bool answers = true)
    {
        m_server.Get("/reverse", [this, status, body, answers](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(m_mutex);
            m_latitudes.push_back(request.get_param_value("lat"));
            if (!answers)
                m_released.wait(lock, [this] { return m_gone; });
            response.status = status;
            response.set_content(body, "application/json");
        });
        m_listener = std::make_unique<test::LoopbackListener>(m_server);
    }
    ~FakeNominatim()
    {
        {
            std::lock_guard lock(m_mutex);
            m_gone = true;
        }
        m_released.notify_all();
        m_listener.reset();
    }
    std::string address() const { return m_listener->address(); }
    std::vector<std::string> latitudes()
    {
        std::lock_guard lock(m_mutex);
        return m_latitudes;
    }

private:
    httplib::Server m_server;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_gone = false;
    std::vector<std::string> m_latitudes;
    std::unique_ptr<test::LoopbackListener> m_listener;
};

std::string nominatimPlace(const json& address)
{
    return json { { "place_id", 1 }, { "lat", "40.4168" }, { "lon", "-3.7038" }, { "display_name", "somewhere" }, { "address", address } }
        .dump();
}

TEST_F(GeoclueLocationTest, TheFixNamesItsCityAndCountryWhenTheGeocoderCan)
{
    auto with = [](json answer, const char* city, const char* country) {
        answer["city"] = city;
        answer["country"] = country;
        return answer;
    };
    struct Case {
        const char* what;
        int status;
        std::string body;
        json expected;
    };
    for (const auto& c : std::vector<Case> {
             { "a city and a country", 200, nominatimPlace({ { "city", "Madrid" }, { "country", "España" }, { "country_code", "es" } }),
                 with(kMadridAnswer, "Madrid", "España") },
             { "a country alone", 200, nominatimPlace({ { "country", "España" }, { "country_code", "es" } }), with(kMadridAnswer, "", "España") },
             { "open water", 200, R"({"error":"Unable to geocode"})", kMadridAnswer },
             { "a failing server", 500, "down", kMadridAnswer },
             { "not JSON", 200, "<html>", kMadridAnswer },
         }) {
        FakeNominatim nominatim(c.status, c.body);
        media::LocationAsk::shared().setGeocoder(std::make_unique<platform::gtk::NominatimReverseGeocoder>(env.loop, nominatim.address()));
        auto starts = geoclue.starts();
        auto first = ask();
        auto second = ask();
        ASSERT_TRUE(runUntil([&] { return geoclue.starts() > starts; })) << c.what;
        geoclue.update(kMadrid);
        ASSERT_TRUE(runUntil([&] { return first->has_value() && second->has_value(); })) << c.what;
        EXPECT_EQ(**first, c.expected) << c.what;
        EXPECT_EQ(**second, c.expected) << c.what;
        auto latitudes = nominatim.latitudes();
        ASSERT_EQ(latitudes.size(), 2u) << c.what << ": each caller's own";
        EXPECT_EQ(std::stod(latitudes[0]), kMadrid.latitude) << c.what;
        media::LocationAsk::shared().setGeocoder(nullptr);
    }
}

TEST_F(GeoclueLocationTest, AGeocoderThatDoesNotAnswerIsGivenUpAtItsLimit)
{
    FakeNominatim nominatim(200, nominatimPlace({ { "city", "Madrid" }, { "country", "España" } }), false);
    media::LocationAsk::shared().setGeocoder(std::make_unique<platform::gtk::NominatimReverseGeocoder>(env.loop, nominatim.address()));
    auto answer = ask();
    ASSERT_TRUE(startsReach(1));
    geoclue.update(kMadrid);
    ASSERT_TRUE(runUntil([&] { return nominatim.latitudes().size() == 1; }));
    env.loop.advanceBy(platform::gtk::NominatimReverseGeocoder::kTimeLimit - 1ms);
    runUntil([] { return false; }, 200ms);
    EXPECT_FALSE(answer->has_value());
    env.loop.advanceBy(1ms);
    ASSERT_TRUE(runUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, kMadridAnswer);
    media::LocationAsk::shared().setGeocoder(nullptr);
}

} // namespace
