#pragma once

#include "host/HostTestSupport.h"

#include "bridge/BridgeDispatcher.h"
#include "host/AppAccessPolicy.h"
#include "host/ExperienceSettings.h"
#include "host/HostServices.h"
#include "screen/RecordFamily.h"
#include "screen/ScreenRecorder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace test {

struct RecordAccess final : host::AppAccessPolicy {
    bool hasAccess(const host::HTMLExperienceWindowController& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

// One app with the screen switch on whose page posts record calls, on the
// fake platform: one 1440 x 900 display and captures that wait for the test.
struct RecordTest : testing::Test {
    RecordTest()
    {
        writeFile(env.home.path() / "apps" / "rec" / "index.html", "<p>app</p>");
        bridge::installBridge();
        screen::installRecordFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<RecordAccess>());
        controller = std::make_unique<host::HTMLExperienceWindowController>(env.home.path() / "apps" / "rec",
            host::HTMLExperienceWindowController::Style::Window, kind, "rec");
        controller->clearWebCache();
        // Shown windows have numbers: the app's own, which it never records.
        controller->window().show();
        host::ExperienceSettings("rec").setAppSetting("screen", "on");
        env.loop.runUntilIdle();
    }
    ~RecordTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    platform::fake::FakeScreenCapture& capture() { return env.platform.capture; }

    std::shared_ptr<platform::fake::RecordedReply> post(nlohmann::json body)
    {
        return fake(controller->webView()).postMessage("zelk", pageMessage(std::move(body), controller->webView().pageKey()));
    }
    // The value, "refused: " and the sentence, or "waiting".
    static nlohmann::json outcome(const platform::fake::RecordedReply& reply)
    {
        if (!reply.answered)
            return "waiting";
        return reply.resolved ? nlohmann::json::parse(reply.value) : nlohmann::json("refused: " + reply.value);
    }
    nlohmann::json call(nlohmann::json body)
    {
        auto reply = post(std::move(body));
        env.loop.runUntilIdle();
        return outcome(*reply);
    }
    // record.start with the options; the capture is left waiting.
    std::shared_ptr<platform::fake::RecordedReply> start(nlohmann::json options = nlohmann::json::object())
    {
        auto reply = post({ { "action", "record" }, { "op", "start" }, { "options", std::move(options) } });
        env.loop.runUntilIdle();
        return reply;
    }
    screen::ScreenRecorder* recorder() { return screen::Recorders::shared().find("rec"); }

    TestEnvironment env;
    registry::ZelkAIApps::Kind kind = sampleKind();
    std::unique_ptr<host::HTMLExperienceWindowController> controller;
};

} // namespace test
