#include "online/Feedback.h"

#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/OrvaneUsage.h"
#include "online/UsageIdentity.h"
#include "support/BackendStub.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using online::Feedback;

constexpr const char* kPath = "/functions/v1/feedback";

std::string information(const std::string& host)
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = host;
    info["BackendPublishableKey"] = "sb_publishable_test";
    info["CFBundleShortVersionString"] = "2.3.4";
    return info.dump();
}

struct FeedbackTest : testing::Test {
    test::BackendStub backend;
    test::TestEnvironment t { information(backend.host()) };
    Feedback& feedback = Feedback::shared();

    // Posts once and waits for the answer; the body the backend got, if any.
    std::pair<bool, std::optional<json>> post(const std::string& text, const std::optional<std::string>& email, const json& context = json::object())
    {
        auto before = backend.requests().size();
        std::optional<bool> accepted;
        feedback.postFeedback("feedback", text, email, context, [&](bool ok) { accepted = ok; });
        EXPECT_TRUE(t.loop.runUntil([&] { return accepted.has_value(); }, 20s));
        auto requests = backend.requests();
        if (requests.size() == before)
            return { accepted.value_or(false), std::nullopt };
        return { accepted.value_or(false), json::parse(requests.back().body) };
    }
};

TEST_F(FeedbackTest, ANoteGoesWithTheProgramsFactsAndOnlyA200TakesIt)
{
    struct Case {
        const char* name;
        int status;
        std::string text;
        std::optional<std::string> email;
        bool sharing;
        bool accepted;
        size_t textLength;
        std::optional<std::string> sentEmail;
    };
    const Case cases[] = {
        { "taken", 200, "It works", " \tme@example.com\t ", true, true, 8, "me@example.com" },
        { "201 is a failure", 201, "It works", std::nullopt, true, false, 8, std::nullopt },
        { "500 is a failure", 500, "It works", "", true, false, 8, std::nullopt },
        { "6,000 characters arrive as 5,000", 200, std::string(6000, 'x'), "   ", false, true, 5000, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.reply(kPath, { c.status, "{}" });
        t.defaults.set(online::OrvaneUsage::kSharingKey, c.sharing);
        auto [accepted, body] = post(c.text, c.email, { { "claude_code", false } });
        EXPECT_EQ(accepted, c.accepted);
        ASSERT_TRUE(body);
        EXPECT_EQ((*body)["kind"], "feedback");
        EXPECT_EQ((*body)["text"].get<std::string>().size(), c.textLength);
        EXPECT_EQ((*body)["context"], json({ { "claude_code", false } }));
        EXPECT_EQ((*body)["app_version"], "2.3.4");
        EXPECT_FALSE((*body)["os_version"].get<std::string>().empty());
        EXPECT_EQ(body->contains("email") ? std::optional((*body)["email"].get<std::string>()) : std::nullopt, c.sentEmail);
        if (c.sharing)
            EXPECT_EQ((*body)["device_id"], online::UsageIdentity::shared().usageDeviceID());
        else
            EXPECT_FALSE(body->contains("device_id"));
    }
    auto request = backend.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers["apikey"], "sb_publishable_test");
    EXPECT_EQ(request.headers["Content-Type"], "application/json");
    EXPECT_FALSE(request.headers.contains("Authorization"));

    // The cut counts characters a person sees, not bytes.
    std::string text;
    for (int i = 0; i < 5001; ++i)
        text += "e\u0301";
    auto [accepted, body] = post(text, std::nullopt);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["text"].get<std::string>(), text.substr(0, 5000 * 3));
}

TEST(FeedbackOfflineTest, WithoutABackendTheNoteFails)
{
    test::TestEnvironment offline;
    std::optional<bool> accepted;
    Feedback::shared().postFeedback("feedback", "hello", std::nullopt, json::object(), [&](bool ok) { accepted = ok; });
    EXPECT_FALSE(accepted.has_value()); // answered later, like a reply
    ASSERT_TRUE(offline.loop.runUntil([&] { return accepted.has_value(); }, 5s));
    EXPECT_FALSE(*accepted);
}

TEST_F(FeedbackTest, TheAppContextDescribesTheApp)
{
    auto claude = feedback.feedbackAppContext(nullptr);
    ASSERT_EQ(claude.size(), 1u);
    EXPECT_TRUE(claude["claude_code"].is_boolean());

    auto& app = *host::AppControllers::shared().appController("notes");
    std::filesystem::create_directories(app.folder());
    struct Case {
        const char* name;
        std::optional<std::string> manifest;
        std::optional<std::string> settingsName;
        json summary;
        const char* appName;
    };
    const Case cases[] = {
        { "no manifest: the kind's name", std::nullopt, std::nullopt, nullptr, "Notes" },
        { "a summary of 600 characters is cut to 500", json({ { "name", "Jot" }, { "summary", std::string(600, 's') } }).dump(), std::nullopt,
            std::string(500, 's'), "Jot" },
        { "a summary that is no text", json({ { "summary", 5 } }).dump(), "Mine", nullptr, "Mine" },
        { "a manifest that is no JSON", "{summary", std::nullopt, nullptr, "Notes" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(app.folder() / "app.json");
        if (c.manifest)
            test::writeFile(app.folder() / "app.json", *c.manifest);
        host::ExperienceSettings("notes").setAppSetting("name", c.settingsName);
        auto context = feedback.feedbackAppContext(&app);
        EXPECT_EQ(context["app_name"], c.appName);
        EXPECT_EQ(context["app_origin"], "kind:notes");
        EXPECT_EQ(context.contains("app_summary") ? context["app_summary"] : json(nullptr), c.summary);
        // The usage key is made once and stored.
        auto key = host::ExperienceSettings("notes").appSetting("usageKey");
        ASSERT_TRUE(key);
        EXPECT_EQ(context["app_key"], *key);
    }
}

TEST_F(FeedbackTest, TheSystemIsNamedWithItsKernel)
{
    EXPECT_EQ(Feedback::osVersionText("NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "6.1.0-18-amd64"),
        "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64");
    EXPECT_EQ(Feedback::osVersionText("ID=debian\n", "6.1.0"), "Linux 6.1.0");
}

} // namespace
