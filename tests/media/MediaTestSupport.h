#pragma once

#include "host/HostTestSupport.h"

#include "bridge/BridgeDispatcher.h"
#include "host/AccessSwitches.h"
#include "host/AppAccessPolicy.h"
#include "host/ExperienceSettings.h"
#include "host/HostServices.h"
#include "media/MediaFamily.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace test {

struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const host::HTMLExperienceWindowController& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

// One app whose page posts to the gate, on the fake platform: its
// permissions prompt until the test answers, and its voice speaks until the
// test says it finished.
struct MediaTest : testing::Test {
    MediaTest()
    {
        writeFile(env.home.path() / "apps" / "sample" / "index.html", "<p>app</p>");
        bridge::installBridge();
        media::installMediaFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
        controller = std::make_unique<host::HTMLExperienceWindowController>(env.home.path() / "apps" / "sample",
            host::HTMLExperienceWindowController::Style::Window, kind, "sample");
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }
    ~MediaTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void allow(const std::string& kind) { host::ExperienceSettings("sample").setAppSetting(kind, "on"); }
    void setTesting(bool testing) { controller->setTesting(testing); }
    platform::fake::FakePermissions& permissions() { return env.platform.grants; }
    platform::fake::FakeSpeechSynthesizer& speech() { return env.platform.speech; }

    // Posts the message; its reply settles once the loop has run.
    std::shared_ptr<platform::fake::RecordedReply> post(nlohmann::json body)
    {
        return fake(controller->webView()).postMessage("zelk", pageMessage(std::move(body), controller->webView().pageKey()));
    }
    // What the page's promise settled with once the loop went idle: the
    // value, "refused: " and the sentence, or "waiting".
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

    TestEnvironment env;
    registry::ZelkAIApps::Kind kind = sampleKind();
    std::unique_ptr<host::HTMLExperienceWindowController> controller;
};

} // namespace test
