#include "online/UsageEvent.h"

#include "core/FileUtilities.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/GitTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace {

using nlohmann::json;
namespace Usage = online::Usage;

constexpr const char* kKey = "00112233aabbccdd";

struct UsageEventTest : testing::Test {
    test::TestEnvironment t;
    host::HTMLExperienceWindowController& app = made("anything-2");

    UsageEventTest()
    {
        test::isolateGit(t.home);
        // The clock starts when the app's folder was made.
        if (auto born = core::fileBirthTime(app.folder()))
            t.loop.setWallClockStart(*born);
    }

    host::HTMLExperienceWindowController& made(const std::string& appId)
    {
        auto& controller = *host::AppControllers::shared().appController(appId);
        std::filesystem::create_directories(controller.folder());
        host::ExperienceSettings(appId).setAppSetting("usageKey", kKey);
        return controller;
    }
    void commit(const std::string& file, const std::string& text)
    {
        test::writeFile(app.folder() / file, text);
        test::personGit(app.folder(), { "add", "-A" });
        test::personGit(app.folder(), { "commit", "-q", "-m", "v" }, { { "GIT_COMMITTER_DATE", "@1700000000 +0000" } });
    }
};

TEST_F(UsageEventTest, EachEventHasItsWireNameAndProperties)
{
    test::writeFile(app.folder() / "app.json", json({ { "category", "automate" } }).dump());
    online::UsageTokens tokens { 1, 2, 3, 4, 5, 2, { { "small", 1 }, { "large", 7 } } };
    struct Case {
        Usage::Event event;
        const char* name;
        json props;
    };
    const Case cases[] = {
        { Usage::AppInstalled { .reinstall = true }, "app_installed", { { "reinstall", true } } },
        { Usage::AppUpdated { .from = "0.9", .to = "1.0" }, "app_updated", { { "from", "0.9" }, { "to", "1.0" } } },
        { Usage::RequestStarted { .id = "r1", .kind = Usage::RequestKind::Change, .app = &app }, "request_started",
            { { "request_id", "r1" }, { "kind", "change" }, { "app_key", kKey }, { "app_origin", "blank" }, { "app_age_days", "0" } } },
        { Usage::RequestStarted { .id = "r2" }, "request_started", { { "request_id", "r2" }, { "kind", "build" } } },
        { Usage::RequestFinished { .id = "r1", .kind = Usage::RequestKind::Change, .outcome = Usage::Outcome::Success, .seconds = 42,
              .fixAttempts = 1, .changedFiles = 3, .checks = Usage::Checks::Passed, .missing = 2, .tokens = tokens, .version = 4,
              .app = &app, .session = Usage::Session::Resumed, .planOnly = true },
            "request_finished",
            { { "request_id", "r1" }, { "kind", "change" }, { "outcome", "success" }, { "duration", "10-60s" }, { "fix_attempts", 1 },
                { "changed_files", 3 }, { "checks", "passed" }, { "missing", 2 }, { "session", "resumed" }, { "plan_only", true },
                { "tokens_input", 1 }, { "tokens_output", 2 }, { "tokens_cache_read", 3 }, { "tokens_cache_write", 4 },
                { "tokens_cache_write_1h", 5 }, { "turns", 2 }, { "model", "large" }, { "version", 4 }, { "app_key", kKey },
                { "category", "automate" } } },
        // No turns, no version, no app; the error brings its kind and scrubbed signature.
        { Usage::RequestFinished { .id = "r2", .kind = Usage::RequestKind::Question, .outcome = Usage::Outcome::Error, .seconds = 900,
              .error = "Error: No conversation found with session ID 7 in /tmp/x/y", .tokens = { .input = 9 }, .session = Usage::Session::Fresh },
            "request_finished",
            { { "request_id", "r2" }, { "kind", "question" }, { "outcome", "error" }, { "duration", ">15m" }, { "fix_attempts", 0 },
                { "changed_files", 0 }, { "checks", "none" }, { "missing", 0 }, { "session", "fresh" }, { "plan_only", false },
                { "error_kind", "no_session" }, { "error_signature", "Error: No conversation found with session ID # in ‹path›" } } },
        { Usage::AppBuilt { .app = app, .kind = Usage::BuildKind::Builtin }, "app_built",
            { { "app_key", kKey }, { "origin", "blank" }, { "kind", "builtin" }, { "app_age_days", "0" } } },
        { Usage::VersionRestored { .app = app, .kind = "start_over" }, "version_restored", { { "app_key", kKey }, { "kind", "start_over" } } },
        { Usage::AppValue { .app = app, .action = "send", .byPerson = false }, "app_value",
            { { "app_key", kKey }, { "origin", "blank" }, { "action", "send" }, { "by", "auto" } } },
        { Usage::AppValue { .app = app, .action = "send" }, "app_value",
            { { "app_key", kKey }, { "origin", "blank" }, { "action", "send" }, { "by", "person" } } },
        { Usage::AppError { .app = app, .kind = Usage::ErrorKind::MacDenied, .api = std::string(61, '.'), .message = "Denied 'x'" },
            "app_error", { { "app_key", kKey }, { "kind", "system_denied" }, { "error_signature", "Denied ‹…›" }, { "api", std::string(60, '.') } } },
        { Usage::AppError { .app = app, .kind = Usage::ErrorKind::Js, .message = "x is undefined" }, "app_error",
            { { "app_key", kKey }, { "kind", "js" }, { "error_signature", "x is undefined" } } },
        { Usage::CapabilityMissing { .what = "  read " + std::string(25, '9') + " mails", .app = &app, .request = "r1" }, "capability_missing",
            { { "what", "read # mails" }, { "app_key", kKey }, { "request_id", "r1" } } },
        { Usage::CapabilityMissing { .what = std::string(250, '.') }, "capability_missing", { { "what", std::string(200, '.') } } },
        { Usage::MessageShown { .id = "m", .placement = "sidebar" }, "message_shown", { { "message_id", "m" }, { "placement", "sidebar" } } },
        { Usage::MessageActed { .id = "m", .placement = "sidebar", .action = "open" }, "message_acted",
            { { "message_id", "m" }, { "placement", "sidebar" }, { "action", "open" } } },
        { Usage::MessageDismissed { .id = "m", .placement = "chat" }, "message_dismissed", { { "message_id", "m" }, { "placement", "chat" } } },
        { Usage::OnboardingStarted { .path = "no_ai", .otherAgent = true }, "onboarding_started", { { "path", "no_ai" }, { "other_agent", true } } },
        { Usage::OnboardingCompleted { .outcome = "typed", .path = "claude", .app = app }, "onboarding_completed",
            { { "outcome", "typed" }, { "path", "claude" }, { "app_origin", "blank" }, { "app_key", kKey } } },
        { Usage::AppCreated { .app = app, .how = "example", .via = "new" }, "app_created",
            { { "app_key", kKey }, { "origin", "blank" }, { "how", "example" }, { "via", "new" } } },
        { Usage::BuildModeChosen { .mode = "credits", .by = "auto", .claudeCode = false }, "build_mode_chosen",
            { { "mode", "credits" }, { "by", "auto" }, { "claude_code", false } } },
        { Usage::SpaceCreated { .apps = 2, .via = "plus", .spaces = 3 }, "space_created", { { "apps", 2 }, { "via", "plus" }, { "spaces", 3 } } },
        { Usage::SpaceAppsMoved { .count = 1, .how = "drag", .to = "none" }, "space_apps_moved", { { "count", 1 }, { "how", "drag" }, { "to", "none" } } },
        { Usage::SpaceDeleted { .apps = 0, .spaces = 1 }, "space_deleted", { { "apps", 0 }, { "spaces", 1 } } },
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(online::usageEventName(c.event), c.name);
        EXPECT_EQ(online::usageEventProperties(c.event), c.props);
        names.insert(c.name);
    }
    EXPECT_EQ(names.size(), 19u);
    EXPECT_FALSE(names.contains("usage_sharing_off"));
}

TEST_F(UsageEventTest, BucketsOfDurationAndAgeAndTheCategory)
{
    struct Duration {
        double seconds;
        const char* bucket;
    } durations[] = { { 9.999, "<10s" }, { 10, "10-60s" }, { 59.9, "10-60s" }, { 60, "1-5m" }, { 299.9, "1-5m" }, { 300, "5-15m" },
        { 900, ">15m" }, { std::nan(""), ">15m" } };
    for (const auto& d : durations)
        EXPECT_EQ(online::usageDurationBucket(d.seconds), d.bucket) << d.seconds;

    // The folder was made as the clock started; the clock moves instead.
    ASSERT_TRUE(core::fileBirthTime(app.folder())) << "this file system keeps no creation times";
    using std::chrono::hours;
    struct Age {
        std::chrono::seconds later;
        const char* bucket;
    } ages[] = { { hours(23), "0" }, { hours(24), "1-7" }, { hours(7 * 24 + 23), "1-7" }, { hours(8 * 24), "8-30" },
        { hours(30 * 24 + 23), "8-30" }, { hours(31 * 24), ">30" }, { -hours(36), "1-7" } };
    auto start = t.loop.wallNow();
    for (const auto& a : ages) {
        t.loop.setWallClockStart(start + a.later);
        EXPECT_EQ(online::appAgeBucket(app), a.bucket) << a.later.count();
    }

    struct Category {
        const char* manifest;
        std::optional<std::string> category;
    } categories[] = { { R"({"category": "home_and_care"})", "home_and_care" }, { R"({"category": "Automate"})", std::nullopt },
        { R"({"category": 3})", std::nullopt }, { R"([])", std::nullopt }, { "not json", std::nullopt } };
    for (const auto& c : categories) {
        test::writeFile(app.folder() / "app.json", c.manifest);
        EXPECT_EQ(online::appCategory(app), c.category) << c.manifest;
    }
}

TEST_F(UsageEventTest, TheOriginFollowsTheExampleTheKindAndTheVersions)
{
    EXPECT_EQ(online::appOrigin(app), "blank");
    test::personGit(app.folder(), { "init", "-q" });
    commit("index.html", "one");
    EXPECT_EQ(online::appOrigin(app), "blank");
    commit("index.html", "two");
    EXPECT_EQ(online::appOrigin(app), "chat_built");

    // An example the catalog has wins; one it no longer has falls through.
    test::writeFile(app.folder() / "app.json", json({ { "example", "focus-timer" } }).dump());
    EXPECT_EQ(online::appOrigin(app), "example:focus-timer");
    test::writeFile(app.folder() / "app.json", json({ { "example", "gone-example" } }).dump());
    EXPECT_EQ(online::appOrigin(app), "chat_built");

    EXPECT_EQ(online::appOrigin(made("clipboard")), "kind:clipboard");
    EXPECT_EQ(online::appOrigin(made("notes-3")), "kind:notes");
}

} // namespace
