#pragma once

#include "host/AnswerParts.h"
#include "host/AppSurfaceDirectory.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "platform/fake/FakePlatform.h"
#include "registry/ZelkAIApps.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <nlohmann/json.hpp>

namespace test {

// An app kind with default files, a script, an overlay action and an own action.
class SampleApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;

    std::string bridgeJS() const override { return "/* sample app */"; }
    std::set<std::string> overlayActions() const override { return { "pasteText" }; }
    host::DefaultFiles defaultFiles() const override
    {
        return {
            { "index.html", "<!doctype html><title>{{brand}}</title><link rel=\"stylesheet\" href=\"design.css\"><p>{{api}}</p>" },
            { "design.css", ":root { --row: 1; }" },
        };
    }
    nlohmann::json pageState() const override { return { { "view", "list" } }; }
    bool handleCall(const std::string& action, const nlohmann::json& body, host::ZelkWebView*, host::BridgeReply reply) override
    {
        if (action != "sampleAction")
            return false;
        nlohmann::json result = { { "took", body.value("value", 0) } };
        reply(&result, nullptr);
        return true;
    }
    void pageWillLoad() override { ++loads; }
    int loads = 0;
};

inline registry::ZelkAIApps::Kind sampleKind()
{
    registry::ZelkAIApps::Kind kind;
    kind.id = "sample";
    kind.name = "Sample";
    kind.make = [](host::HTMLExperienceWindowController& controller, const std::string& id) {
        return std::make_unique<SampleApp>(controller, id);
    };
    return kind;
}

// The fake web view behind a controller's view (unit tests use the fake platform).
inline platform::fake::FakeWebView& fake(host::ZelkWebView& view)
{
    return static_cast<platform::fake::FakeWebView&>(view.view());
}

// The fake window behind a platform window.
inline platform::fake::FakeWindow& fake(platform::Window& window)
{
    return static_cast<platform::fake::FakeWindow&>(window);
}

// Pages the host takes for the surfaces of every app, for tests below the
// surfaces service.
class ListedSurfaces final : public host::AppSurfaceDirectory {
public:
    explicit ListedSurfaces(std::vector<host::ZelkWebView*> views)
        : m_views(std::move(views))
    {
    }
    std::vector<host::ZelkWebView*> surfaceWebViews(const host::HTMLExperienceWindowController&) const override { return m_views; }

private:
    std::vector<host::ZelkWebView*> m_views;
};

inline void listSurfaces(std::vector<host::ZelkWebView*> views)
{
    host::HostServices::shared().setSurfaces(std::make_unique<ListedSurfaces>(std::move(views)));
}

// A message as the page API posts it: the body with the view's page key.
inline std::string pageMessage(nlohmann::json body, const std::string& key)
{
    body["__zelkKey"] = key;
    return body.dump();
}

// The reply as the page API reads it: a long answer's other parts asked for
// and joined to its first.
inline void joinAnswerParts(host::ZelkWebView& view, platform::fake::RecordedReply& reply)
{
    if (!reply.answered || !reply.resolved || reply.value.empty() || reply.value[0] != '\x01')
        return;
    auto colon = reply.value.find(':');
    auto after = reply.value.find(':', colon + 1);
    auto id = std::stoull(reply.value.substr(1, colon - 1));
    auto count = std::stoull(reply.value.substr(colon + 1, after - colon - 1));
    std::string text = reply.value.substr(after + 1);
    for (std::uint64_t index = 1; index <= count; ++index) {
        auto part = fake(view).postMessage("zelk", pageMessage({ { "action", host::AnswerParts::kPartAction }, { "id", id }, { "index", index } }, view.pageKey()));
        if (!part->answered || !part->resolved) {
            reply.resolved = false;
            reply.value = part->value;
            return;
        }
        text += part->value;
    }
    reply.value = std::move(text);
}

} // namespace test
