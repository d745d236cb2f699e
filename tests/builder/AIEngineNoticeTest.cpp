#include "builder/AIEngineNotice.h"

#include "host/AppAccessPolicy.h"
#include "host/ExperienceSettings.h"
#include "host/HostServices.h"
#include "host/HostTestSupport.h"
#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

constexpr const char* kKeyService = "app.zelkai.ZelkAI.anthropic-api-key";

struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

struct AIEngineNoticeTest : testing::Test {
    AIEngineNoticeTest()
    {
        test::writeFile(folder() / "index.html", "<p>app</p>");
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
        controller = std::make_unique<Controller>(folder(), Controller::Style::Window, test::sampleKind(), "sample");
        env.loop.runUntilIdle();
    }
    ~AIEngineNoticeTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    fs::path folder() const { return env.home.path() / "apps" / "sample"; }
    host::ExperienceSettings settings() { return host::ExperienceSettings("sample"); }

    test::TestEnvironment env;
    std::unique_ptr<Controller> controller;
};

TEST_F(AIEngineNoticeTest, TheNoticeComesOnceForAnAppThatUsesAI)
{
    struct Case {
        std::string what;
        std::optional<std::string> manifest;
        bool access;
    };
    std::vector<Case> cases {
        { "AI off", R"({"name":"Rain","ai":"light"})", false },
        { "no ai key", R"({"name":"Rain"})", true },
        { "no manifest", std::nullopt, true },
        { "unreadable manifest", "{not json", true },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        if (item.manifest)
            test::writeFile(folder() / "app.json", *item.manifest);
        else
            fs::remove(folder() / "app.json");
        settings().setAppSetting("ai", item.access ? "on" : "off");
        EXPECT_FALSE(builder::aiNoticeData(*controller, "Orvane"));
        EXPECT_FALSE(settings().appSetting("aiNoticed"));
    }

    test::writeFile(folder() / "app.json", R"({"name":"Rain","ai":"strong"})");
    settings().setAppSetting("ai", "on");
    env.platform.secrets.set("default", "sk-test", kKeyService);
    auto notice = builder::aiNoticeData(*controller, "Orvane");
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["name"], "Rain");
    EXPECT_EQ((*notice)["strong"], true);
    EXPECT_EQ((*notice)["engine"], "api");
    EXPECT_EQ(settings().appSetting("aiNoticed"), "1");
    EXPECT_FALSE(builder::aiNoticeData(*controller, "Orvane")) << "the second passing change says nothing";
}

TEST_F(AIEngineNoticeTest, TheChoicesFollowTheFlagsAndTheStoredKey)
{
    auto ids = [] {
        std::vector<std::string> found;
        // A claude of this machine's own may come first.
        for (const auto& choice : builder::aiEngineChoices("Orvane"))
            if (choice["id"] != "claude")
                found.push_back(choice["id"].get<std::string>() + (choice["usable"].get<bool>() ? "" : " (unusable)"));
        return found;
    };
    struct Case {
        json flags;
        std::optional<std::string> key;
        std::vector<std::string> ids;
    };
    std::vector<Case> cases {
        { json::object(), std::nullopt, {} },
        { { { "credits", "true" } }, "", {} },
        { { { "credits", false } }, "sk-key", { "api" } },
        { { { "credits", true } }, "sk-key", { "credits (unusable)", "api" } },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.flags.dump());
        online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(item.flags));
        if (item.key)
            env.platform.secrets.set("default", *item.key, kKeyService);
        EXPECT_EQ(ids(), item.ids);
    }
    for (const auto& choice : builder::aiEngineChoices("Orvane")) {
        if (choice["id"] == "credits") {
            EXPECT_EQ(choice["label"], "Orvane AI");
        }
    }
}

} // namespace
