#pragma once

#include "host/HostTestSupport.h"

#include "bridge/BridgeDispatcher.h"
#include "files/FileHandles.h"
#include "files/FilesFamily.h"
#include "host/AccessSwitches.h"
#include "host/AppAccessPolicy.h"
#include "host/ExperienceSettings.h"
#include "host/HostServices.h"

#include <gtest/gtest.h>

namespace test {

namespace fs = std::filesystem;
using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

// Access as the app's settings hold it.
struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

// What a page's promise settled with: the value, or "refused: " and the sentence.
inline json settled(const platform::fake::RecordedReply& reply)
{
    if (!reply.answered)
        return "no answer";
    return reply.resolved ? json::parse(reply.value) : json("refused: " + reply.value);
}

struct FilesFamilyTest : testing::Test {
    FilesFamilyTest()
    {
        test::writeFile(folder() / "index.html", "<p>app</p>");
        bridge::installBridge();
        files::installFilesFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
        controller = std::make_unique<Controller>(folder(), Controller::Style::Window, kind, "sample");
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }
    ~FilesFamilyTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    fs::path folder() const { return env.home.path() / "apps" / "sample"; }
    fs::path home() const { return env.home.home(); }
    fs::path downloads() const { return home() / "Downloads"; }

    std::shared_ptr<platform::fake::RecordedReply> post(json body)
    {
        if (!body.contains("action"))
            body["action"] = "files";
        return fake(controller->webView()).postMessage("zelk", test::pageMessage(std::move(body), controller->webView().pageKey()));
    }
    json call(json body)
    {
        return answered(post(std::move(body)));
    }
    // What the call settled with once answered: reads, listings and saves
    // answer from a worker.
    json answered(const std::shared_ptr<platform::fake::RecordedReply>& reply)
    {
        env.loop.runUntil([&] { return reply->answered; });
        joinAnswerParts(controller->webView(), *reply);
        return settled(*reply);
    }

    // The id of a file as if the person had given it to the app.
    std::string given(const fs::path& path) { return handles.fileIdForPath(path); }
    // Grants the folder as the folder panel does.
    std::string allow(const fs::path& path)
    {
        auto reply = post({ { "op", "allowFolder" } });
        panels().choose({ path });
        return settled(*reply).at("id");
    }
    void setSetting(const std::string& key, const std::string& value)
    {
        host::ExperienceSettings("sample").setAppSetting(key, value);
    }

    platform::fake::FakeFilePanels& panels() { return env.platform.panels; }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::unique_ptr<Controller> controller;
    files::FileHandles handles { "sample" };
};

} // namespace test
