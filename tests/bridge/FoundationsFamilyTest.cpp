#include "host/HostTestSupport.h"

#include "bridge/AppSecrets.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/NotificationPoster.h"
#include "bridge/ScheduleService.h"
#include "bridge/ZelkAIFoundations.h"
#include "host/AppAccessPolicy.h"
#include "host/ExperienceSettings.h"
#include "host/HostServices.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using Controller = host::HTMLExperienceWindowController;
using bridge::DispatchStep;
using test::fake;

constexpr const char* kService = "app.zelkai.ZelkAI.secrets.sample";
const std::string kNoSoundEnd = ": use a system one (Basso, Blow, Bottle, Frog, Funk, Glass, Hero, Morse, Ping, Pop, Purr, "
                                "Sosumi, Submarine, Tink) or a file in the app";

struct FoundationsTest : testing::Test {
    FoundationsTest()
    {
        for (auto page : { "index.html", "preview.html", "overlay.html" })
            test::writeFile(folder() / page, "<p>app</p>");
        bridge::installBridge();
        bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
        controller = std::make_unique<Controller>(folder(), Controller::Style::Window, kind, "sample");
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }

    std::filesystem::path folder() const { return env.home.path() / "apps" / "sample"; }

    std::shared_ptr<platform::fake::RecordedReply> post(nlohmann::json body)
    {
        return fake(controller->webView()).postMessage("zelk", test::pageMessage(std::move(body), controller->webView().pageKey()));
    }
    // The answer's JSON, or the refusal's sentence.
    std::string answer(nlohmann::json body) { return post(std::move(body))->value; }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::unique_ptr<Controller> controller;
};

// Every step of the dispatch has a service that notes the calls it sees,
// registered from the last step to the first; the foundations come first.
TEST_F(FoundationsTest, EveryActionReachesItsStepsServiceInTheFixedOrder)
{
    std::vector<std::string> trail;
    auto& dispatcher = bridge::BridgeDispatcher::shared();
    auto claimed = [&trail](std::string name) {
        return [&trail, name](const bridge::CallPointer& call) {
            trail.push_back(name);
            call->resolve(name);
            return true;
        };
    };
    auto asked = [&trail](std::string name, std::set<std::string> takes) {
        return [&trail, name, takes](const bridge::CallPointer& call) {
            trail.push_back(name);
            if (!takes.count(call->action()))
                return false;
            call->resolve(name);
            return true;
        };
    };
    ASSERT_TRUE(dispatcher.claimActions(DispatchStep::AI, { "ai" }, claimed("ai")));
    ASSERT_TRUE(dispatcher.claimActions(DispatchStep::Prefs, { "prefs" }, claimed("prefs")));
    ASSERT_TRUE(dispatcher.claimActions(DispatchStep::MenuBar, { "menuBar" }, claimed("menuBar")));
    ASSERT_TRUE(dispatcher.claimActions(DispatchStep::Surfaces, { "surfaces" }, claimed("surfaces")));
    ASSERT_TRUE(dispatcher.claimActions(DispatchStep::AppleScript, { "applescript" }, claimed("applescript")));
    ASSERT_TRUE(dispatcher.claimActions(DispatchStep::Shell, { "shell" }, claimed("shell")));
    ASSERT_TRUE(dispatcher.claimActions(DispatchStep::Shortcuts, { "shortcuts" }, claimed("shortcuts")));
    ASSERT_TRUE(dispatcher.claimActions(DispatchStep::Typing, { "typing" }, claimed("typing")));
    ASSERT_TRUE(dispatcher.addAskedService(DispatchStep::System, asked("system", { "system", "ocr" })));
    ASSERT_TRUE(dispatcher.addAskedService(DispatchStep::Record, asked("record", { "record" })));
    ASSERT_TRUE(dispatcher.addAskedService(DispatchStep::Conversation, asked("conversation", { "microphone" })));
    ASSERT_TRUE(dispatcher.addAskedService(DispatchStep::Media, asked("media", { "calendar", "speak" })));
    ASSERT_TRUE(dispatcher.claimActions(DispatchStep::Apps, { "apps" }, claimed("apps")));
    ASSERT_TRUE(dispatcher.claimActions(DispatchStep::MCP, { "mcp" }, claimed("mcp")));
    ASSERT_TRUE(dispatcher.claimActions(DispatchStep::Accounts, { "accounts" }, claimed("accounts")));
    // Takes reads only, and declines the rest.
    ASSERT_TRUE(dispatcher.claimActions(DispatchStep::Files, { "files", "clipboard" }, [&trail](const bridge::CallPointer& call) {
        trail.push_back("files");
        if (call->body().value("op", "") != "read")
            return false;
        call->resolve("files");
        return true;
    }));
    // An own action's name cannot be taken by another family.
    EXPECT_FALSE(dispatcher.claimActions(DispatchStep::Typing, { "secret" }, claimed("typing")));

    const std::vector<std::string> asking { "media", "conversation", "record", "system" };
    auto askedThen = [&asking](std::vector<std::string> then) {
        auto all = asking;
        all.insert(all.end(), then.begin(), then.end());
        return all;
    };
    struct Case {
        nlohmann::json body;
        std::string answer;
        std::vector<std::string> trail;
    };
    for (const auto& c : std::vector<Case> {
             { { { "action", "files" }, { "op", "read" } }, "\"files\"", { "files" } },
             // The file service keeps its call when it declines: no asked family hears of it.
             { { { "action", "clipboard" }, { "op", "write" } }, "unknown action: clipboard", { "files" } },
             { { { "action", "accounts" } }, "\"accounts\"", { "accounts" } },
             { { { "action", "apps" } }, "\"apps\"", { "apps" } },
             { { { "action", "calendar" } }, "\"media\"", { "media" } },
             { { { "action", "microphone" } }, "\"conversation\"", { "media", "conversation" } },
             { { { "action", "ocr" } }, "\"system\"", asking },
             { { { "action", "typing" } }, "\"typing\"", askedThen({ "typing" }) },
             { { { "action", "surfaces" } }, "\"surfaces\"", askedThen({ "surfaces" }) },
             { { { "action", "link" }, { "path", "x" } }, "\"zelkai://sample/x\"", asking },
             { { { "action", "power" } }, R"({"battery":null,"charging":false,"onBattery":false})", asking },
             { { { "action", "ai" } }, "\"ai\"", askedThen({ "ai" }) },
             { { { "action", "secret" } }, "secrets need a name", asking },
             // Nobody's: every asked family declines, then the app object and the core actions.
             { { { "action", "beep" } }, "unknown action: beep", asking },
             { { { "action", "Notify" } }, "unknown action: Notify", asking },
             { { { "action", "sampleAction" }, { "value", 3 } }, R"({"took":3})", asking },
         }) {
        trail.clear();
        EXPECT_EQ(answer(c.body), c.answer) << c.body;
        EXPECT_EQ(trail, c.trail) << c.body;
    }
}

TEST_F(FoundationsTest, LinkTrimsSlashesOffThePath)
{
    struct Case {
        nlohmann::json path;
        const char* link;
    };
    for (const auto& c : std::vector<Case> {
             { "/notes/12/", "zelkai://sample/notes/12" },
             { "a/b", "zelkai://sample/a/b" },
             { "", "zelkai://sample" },
             { "/", "zelkai://sample" },
             { "///", "zelkai://sample" },
             { 12, "zelkai://sample" },
             { nullptr, "zelkai://sample" },
         }) {
        nlohmann::json body = { { "action", "link" } };
        if (!c.path.is_null())
            body["path"] = c.path;
        EXPECT_EQ(answer(body), nlohmann::json(c.link).dump()) << c.path;
    }
}

struct RecordingSchedules final : bridge::ScheduleService {
    void handleScheduleCall(const bridge::CallPointer& call, const std::string& name) override
    {
        calls.push_back(call->action() + " " + name);
        call->resolve(true);
    }
    std::vector<std::string> calls;
};

TEST_F(FoundationsTest, ScheduleActionsNeedTheirServiceAndANameBeforeItHearsOfThem)
{
    for (auto action : { "every", "at", "cancel", "schedules" })
        EXPECT_EQ(answer({ { "action", action }, { "name", "tea" } }), std::string("unknown action: ") + action);

    RecordingSchedules schedules;
    bridge::ZelkAIFoundations::shared().setScheduleService(&schedules);
    struct Case {
        nlohmann::json body;
        const char* answer;
    };
    for (const auto& c : std::vector<Case> {
             { { { "action", "every" } }, "every needs a name" },
             { { { "action", "at" }, { "name", "" } }, "at needs a name" },
             { { { "action", "cancel" }, { "name", 5 } }, "cancel needs a name" },
             { { { "action", "schedules" } }, "schedules needs a name" },
             { { { "action", "schedules" }, { "name", "" } }, "true" },
             { { { "action", "every" }, { "name", "tea" }, { "minutes", 5 } }, "true" },
         })
        EXPECT_EQ(answer(c.body), c.answer) << c.body;
    EXPECT_EQ(schedules.calls, (std::vector<std::string> { "schedules ", "every tea" }));
    bridge::ZelkAIFoundations::shared().setScheduleService(nullptr);
}

struct RecordingPoster final : bridge::NotificationPoster {
    void postNotification(host::HTMLExperienceWindowController&, bridge::NotificationRequest request,
        std::function<void(std::optional<std::string>)> completion) override
    {
        requests.push_back(std::move(request));
        completions.push_back(std::move(completion));
    }
    std::vector<bridge::NotificationRequest> requests;
    std::vector<std::function<void(std::optional<std::string>)>> completions;
};

// Notifications are the one access kind the test switches.
struct NotificationsAccess final : host::AppAccessPolicy {
    explicit NotificationsAccess(const bool& allowed) : allowed(allowed) { }
    bool hasAccess(const Controller&, const std::string& kind) const override { return kind == "notifications" && allowed; }
    const bool& allowed;
};

struct NotifyTest : FoundationsTest {
    NotifyTest() { host::HostServices::shared().setAccessPolicy(std::make_unique<NotificationsAccess>(notificationsAllowed)); }
    ~NotifyTest() override
    {
        bridge::ZelkAIFoundations::shared().setNotificationPoster(nullptr);
        host::HostServices::shared().setAccessPolicy(nullptr);
    }

    bool notificationsAllowed = true;
    RecordingPoster poster;
};

TEST_F(NotifyTest, IsTakenOnceItsPosterIsThereAndChecksAccessFirst)
{
    EXPECT_EQ(answer({ { "action", "notify" }, { "title", "Tea" } }), "unknown action: notify");

    bridge::ZelkAIFoundations::shared().setNotificationPoster(&poster);
    notificationsAllowed = false;
    EXPECT_EQ(answer({ { "action", "notify" }, { "title", "Tea" } }),
        "notifications are off for this app: ask with `ACCESS: notifications — why`");
    controller->setTesting(true);
    EXPECT_EQ(answer({ { "action", "notify" }, { "title", "Tea" } }),
        "notifications are off for this app: ask with `ACCESS: notifications — why`");
    EXPECT_TRUE(poster.requests.empty());
    EXPECT_TRUE(controller->testLog().empty());
}

TEST_F(NotifyTest, PostsWithItsDefaultsAndAnswersWhenThePosterHasDone)
{
    bridge::ZelkAIFoundations::shared().setNotificationPoster(&poster);
    auto first = post({ { "action", "notify" }, { "title", "Tea" }, { "body", "ready" } });
    auto second = post({ { "action", "notify" }, { "body", "again" }, { "id", "tea-1" }, { "sound", false }, { "open", "/cups" } });
    EXPECT_FALSE(first->answered);
    EXPECT_FALSE(second->answered);
    ASSERT_EQ(poster.requests.size(), 2u);

    const auto& made = poster.requests[0];
    EXPECT_EQ(made.title, "Tea");
    EXPECT_EQ(made.body, "ready");
    EXPECT_TRUE(std::regex_match(made.identifier, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << made.identifier;
    EXPECT_TRUE(made.sound);
    EXPECT_EQ(made.open, std::nullopt);

    const auto& given = poster.requests[1];
    EXPECT_EQ(given.title, "sample") << "no title: the app's shown title, its id for a kind the registry doesn't know";
    EXPECT_EQ(given.identifier, "tea-1");
    EXPECT_FALSE(given.sound);
    EXPECT_EQ(given.open, "/cups");

    poster.completions[0](std::nullopt);
    poster.completions[1](std::string("the notification could not be shown"));
    EXPECT_EQ(first->value, "true");
    EXPECT_FALSE(second->resolved);
    EXPECT_EQ(second->value, "the notification could not be shown");
}

TEST_F(NotifyTest, TheTitleFallsBackToTheCustomNameThenTheManifestsAndATestRunOnlyLogs)
{
    bridge::ZelkAIFoundations::shared().setNotificationPoster(&poster);
    controller->setTesting(true);
    struct Case {
        std::optional<std::string> customName;
        std::optional<std::string> manifestName;
        nlohmann::json body;
        const char* line;
    };
    for (const auto& c : std::vector<Case> {
             { "Tea Timer", "Kettle", { { "body", "steeped" } }, "notification: Tea Timer — steeped" },
             { std::nullopt, "Kettle", { { "body", "steeped" } }, "notification: Kettle — steeped" },
             { std::nullopt, std::nullopt, { { "title", 3 } }, "notification: sample — " },
             { "Tea Timer", std::nullopt, { { "title", "Done" }, { "body", 4 } }, "notification: Done — " },
         }) {
        host::ExperienceSettings("sample").setAppSetting("name", c.customName);
        std::filesystem::remove(folder() / "app.json");
        if (c.manifestName)
            test::writeFile(folder() / "app.json", nlohmann::json { { "name", *c.manifestName } }.dump());
        auto body = c.body;
        body["action"] = "notify";
        EXPECT_EQ(answer(body), "true") << c.line;
        ASSERT_FALSE(controller->testLog().empty());
        EXPECT_EQ(controller->testLog().back(), c.line);
    }
    EXPECT_EQ(controller->testLog().size(), 4u);
    EXPECT_TRUE(poster.requests.empty()) << "a test run posts nothing";
}

struct SoundTest : FoundationsTest {
    SoundTest()
    {
        test::writeFile(folder() / "chime.aiff", "sound");
        test::writeFile(folder() / "sounds" / "ding.wav", "sound");
        test::writeFile(folder() / "broken.wav", "not a sound");
        test::writeFile(outside() / "chime.aiff", "sound");
        std::filesystem::create_symlink(outside() / "chime.aiff", folder() / "escape.aiff");
        std::filesystem::create_symlink(folder() / "chime.aiff", folder() / "alias.aiff");
        sounds().unplayableFiles.insert(folder() / "broken.wav");
    }

    std::filesystem::path outside() const { return env.home.path() / "apps" / "other"; }
    platform::fake::FakeSoundPlayer& sounds() { return env.platform.sounds; }
};

TEST_F(SoundTest, PlaysTheAppsOwnFilesElseASystemSound)
{
    struct Case {
        nlohmann::json name;
        std::string answer;
        std::optional<std::filesystem::path> file;
        std::optional<std::string> systemSound;
    };
    for (const auto& c : std::vector<Case> {
             { "chime.aiff", "true", folder() / "chime.aiff", std::nullopt },
             { "sounds/ding.wav", "true", folder() / "sounds" / "ding.wav", std::nullopt },
             { "sounds/../chime.aiff", "true", folder() / "chime.aiff", std::nullopt },
             // A link inside the folder counts as the file it leads to.
             { "alias.aiff", "true", folder() / "chime.aiff", std::nullopt },
             { "Glass", "true", std::nullopt, "Glass" },
             { nullptr, "true", std::nullopt, "Glass" },
             { "bell", "true", std::nullopt, "bell" },
             // Nothing outside the folder loads, however it is reached.
             { "../other/chime.aiff", "no sound ../other/chime.aiff" + kNoSoundEnd, std::nullopt, std::nullopt },
             { "escape.aiff", "no sound escape.aiff" + kNoSoundEnd, std::nullopt, std::nullopt },
             { (outside() / "chime.aiff").string(), "no sound " + (outside() / "chime.aiff").string() + kNoSoundEnd, std::nullopt,
                 std::nullopt },
             // A file of the app that holds no sound is not traded for a system sound.
             { "broken.wav", "no sound broken.wav" + kNoSoundEnd, std::nullopt, std::nullopt },
             { "sounds", "no sound sounds" + kNoSoundEnd, std::nullopt, std::nullopt },
             { "Gong", "no sound Gong" + kNoSoundEnd, std::nullopt, std::nullopt },
         }) {
        sounds().playedFiles.clear();
        sounds().playedSystemSounds.clear();
        nlohmann::json body = { { "action", "sound" } };
        if (!c.name.is_null())
            body["name"] = c.name;
        EXPECT_EQ(answer(body), c.answer) << c.name;
        auto canonicalFile = c.file ? std::filesystem::canonical(*c.file) : std::filesystem::path();
        EXPECT_EQ(sounds().playedFiles, c.file ? std::vector<std::filesystem::path> { canonicalFile } : std::vector<std::filesystem::path> {})
            << c.name;
        EXPECT_EQ(sounds().playedSystemSounds, c.systemSound ? std::vector<std::string> { *c.systemSound } : std::vector<std::string> {})
            << c.name;
    }
}

TEST_F(SoundTest, ATestRunPlaysNothing)
{
    controller->setTesting(true);
    EXPECT_EQ(answer({ { "action", "sound" }, { "name", "Gong" } }), "true");
    EXPECT_EQ(answer({ { "action", "sound" } }), "true");
    EXPECT_TRUE(sounds().playedFiles.empty());
    EXPECT_TRUE(sounds().playedSystemSounds.empty());
    EXPECT_EQ(controller->testLog(), (std::vector<std::string> { "sound: Gong", "sound: Glass" }));
}

TEST_F(FoundationsTest, PowerAnswersThePlatformsRecord)
{
    struct Case {
        platform::PowerState state;
        const char* answer;
    };
    for (const auto& c : std::vector<Case> {
             { {}, R"({"battery":null,"charging":false,"onBattery":false})" },
             { { 57, true, false }, R"({"battery":57,"charging":true,"onBattery":false})" },
             { { 100, false, true }, R"({"battery":100,"charging":false,"onBattery":true})" },
             { { std::nullopt, false, true }, R"({"battery":null,"charging":false,"onBattery":true})" },
         }) {
        env.platform.power.state = c.state;
        EXPECT_EQ(answer({ { "action", "power" } }), c.answer);
    }
}

struct SecretTest : FoundationsTest {
    platform::fake::FakeKeychain& keychain() { return env.platform.secrets; }
    // The keyring answers on the main loop.
    std::string answer(nlohmann::json body)
    {
        auto reply = post(std::move(body));
        env.loop.runUntilIdle();
        return reply->value;
    }
};

TEST_F(SecretTest, ReadsStoresAndDeletesInTheAppsService)
{
    struct Case {
        nlohmann::json body;
        std::string answer;
        std::optional<std::string> stored; // the keychain's item after the call
    };
    for (const auto& c : std::vector<Case> {
             { { { "op", "get" }, { "name", "token" } }, "null", std::nullopt },
             { { { "op", "set" }, { "name", "token" }, { "value", 42 } }, "secrets.set(name, value): value is a string", std::nullopt },
             { { { "op", "set" }, { "name", "token" } }, "secrets.set(name, value): value is a string", std::nullopt },
             { { { "op", "set" }, { "name", "token" }, { "value", "abc" } }, "true", "abc" },
             { { { "op", "set" }, { "name", "token" }, { "value", "" } }, "true", "" },
             { { { "op", "set" }, { "name", "token" }, { "value", "äbc" } }, "true", "äbc" },
             { { { "op", "get" }, { "name", "token" } }, "\"äbc\"", "äbc" },
             { { { "name", "token" } }, "\"äbc\"", "äbc" },
             { { { "op", "remove" }, { "name", "token" } }, "\"äbc\"", "äbc" },
             { { { "op", "get" } }, "secrets need a name", "äbc" },
             { { { "op", "delete" }, { "name", "" } }, "secrets need a name", "äbc" },
             { { { "op", "set" }, { "name", 7 }, { "value", "x" } }, "secrets need a name", "äbc" },
             { { { "op", "delete" }, { "name", "token" } }, "true", std::nullopt },
             { { { "op", "delete" }, { "name", "token" } }, "true", std::nullopt },
         }) {
        auto body = c.body;
        body["action"] = "secret";
        EXPECT_EQ(answer(body), c.answer) << c.body;
        EXPECT_EQ(keychain().get("token", kService), c.stored) << c.body;
    }
    EXPECT_TRUE(keychain().accounts("app.zelkai.ZelkAI.secrets.other").empty());
}

TEST_F(SecretTest, NamesAndValuesHaveCapsAndTheMainThreadNeverWaits)
{
    const std::string nameRule = "secrets: a name is at most 256 bytes, without control characters";
    const std::string valueRule = "secrets.set(name, value): a value is at most 64 KB (keep large things in files)";
    struct Case {
        nlohmann::json body;
        std::string answer;
    };
    for (const auto& c : std::vector<Case> {
             { { { "op", "set" }, { "name", std::string(257, 'n') }, { "value", "x" } }, nameRule },
             { { { "op", "get" }, { "name", std::string(100 * 1024, 'n') } }, nameRule },
             { { { "op", "set" }, { "name", std::string("to\0ken", 6) }, { "value", "x" } }, nameRule },
             { { { "op", "delete" }, { "name", "line\nbreak" } }, nameRule },
             { { { "op", "set" }, { "name", "big" }, { "value", std::string(64 * 1024 + 1, 'v') } }, valueRule },
             { { { "op", "set" }, { "name", "huge" }, { "value", std::string(10 * 1024 * 1024, 'v') } }, valueRule },
             { { { "op", "set" }, { "name", std::string(256, 'n') }, { "value", std::string(64 * 1024, 'v') } }, "true" },
         }) {
        auto body = c.body;
        body["action"] = "secret";
        EXPECT_EQ(answer(body), c.answer) << c.body.dump().substr(0, 60);
    }
    EXPECT_EQ(keychain().items.size(), 1u);

    auto reply = post({ { "action", "secret" }, { "name", std::string(256, 'n') } });
    EXPECT_FALSE(reply->answered) << "the keyring answers later";
    env.loop.runUntilIdle();
    EXPECT_EQ(reply->value, "\"" + std::string(64 * 1024, 'v') + "\"");
}

TEST_F(SecretTest, WhileTheBuilderRunsTheAppForRealItsSecretsReadAsHidden)
{
    keychain().set("token", "person's", kService);
    auto hidden = bridge::hideAppSecrets(controller->appId());
    auto again = bridge::hideAppSecrets(controller->appId());
    EXPECT_EQ(answer({ { "action", "secret" }, { "name", "token" } }), "\"(hidden)\"");
    hidden.reset();
    EXPECT_EQ(answer({ { "action", "secret" }, { "name", "missing" } }), "\"(hidden)\"") << "until the last run ends";
    again.reset();
    EXPECT_EQ(answer({ { "action", "secret" }, { "name", "token" } }), "\"person's\"");
}

TEST_F(SecretTest, AFailingKeychainLooksLikeAMissingItem)
{
    keychain().set("token", "abc", kService);
    keychain().refusesWrites = true;
    EXPECT_EQ(answer({ { "action", "secret" }, { "op", "set" }, { "name", "token" }, { "value", "new" } }), "false");
    EXPECT_EQ(answer({ { "action", "secret" }, { "name", "token" } }), "\"abc\"");
    keychain().reachable = false;
    EXPECT_EQ(answer({ { "action", "secret" }, { "name", "token" } }), "null");
    EXPECT_EQ(answer({ { "action", "secret" }, { "op", "delete" }, { "name", "token" } }), "false");
}

TEST_F(SecretTest, ATrialRunKeepsItsOwnService)
{
    keychain().set("token", "normal", kService);
    env.defaults.set(core::UserDefaults::kTrialRunKey, true);
    EXPECT_EQ(bridge::appSecretsService(*controller), std::string(kService) + ".trial");
    EXPECT_EQ(answer({ { "action", "secret" }, { "name", "token" } }), "null");
    EXPECT_EQ(answer({ { "action", "secret" }, { "op", "set" }, { "name", "token" }, { "value", "trial" } }), "true");
    EXPECT_EQ(keychain().get("token", std::string(kService) + ".trial"), "trial");
    EXPECT_EQ(keychain().get("token", kService), "normal");
}

TEST_F(SecretTest, ATestRunKeepsItsSecretsInMemoryForThatRunOnly)
{
    keychain().set("token", "person's", kService);
    auto stored = keychain().items.size();
    controller->setTesting(true);
    EXPECT_EQ(answer({ { "action", "secret" }, { "name", "token" } }), "null") << "the person's secret stays unseen";
    EXPECT_EQ(answer({ { "action", "secret" }, { "op", "set" }, { "name", "token" }, { "value", 1 } }),
        "secrets.set(name, value): value is a string");
    EXPECT_EQ(answer({ { "action", "secret" }, { "op", "set" }, { "name", "token" }, { "value", "test" } }), "true");
    EXPECT_EQ(answer({ { "action", "secret" }, { "name", "token" } }), "\"test\"");
    EXPECT_EQ(answer({ { "action", "secret" }, { "op", "set" }, { "name", "other" }, { "value", "kept" } }), "true");
    EXPECT_EQ(answer({ { "action", "secret" }, { "op", "delete" }, { "name", "token" } }), "true");
    EXPECT_EQ(answer({ { "action", "secret" }, { "name", "token" } }), "null");
    EXPECT_EQ(controller->testLog(), (std::vector<std::string> { "secrets.set token (kept for this test run only)",
                                         "secrets.set other (kept for this test run only)",
                                         "secrets.delete token (kept for this test run only)" }));
    EXPECT_EQ(keychain().items.size(), stored);
    EXPECT_EQ(keychain().get("token", kService), "person's");

    // The next run starts with none.
    controller->setTesting(false);
    EXPECT_EQ(answer({ { "action", "secret" }, { "name", "token" } }), "\"person's\"");
    controller->setTesting(true);
    EXPECT_EQ(answer({ { "action", "secret" }, { "name", "other" } }), "null");
}

TEST_F(FoundationsTest, ConfirmAnswersWhatThePersonSaid)
{
    auto& authentication = env.platform.authentication;
    auto confirmed = post({ { "action", "confirm" }, { "reason", "pay the bill" } });
    EXPECT_FALSE(confirmed->answered);
    authentication.answer(true);
    EXPECT_EQ(confirmed->value, "true");

    auto cancelled = post({ { "action", "confirm" }, { "reason", "" } });
    auto unnamed = post({ { "action", "confirm" } });
    authentication.answer(false);
    EXPECT_TRUE(cancelled->resolved) << "a refusal is an answer, not an error";
    EXPECT_EQ(cancelled->value, "false");
    EXPECT_EQ(unnamed->value, "false");
    EXPECT_EQ(authentication.reasons, (std::vector<std::string> { "pay the bill", "confirm it's you", "confirm it's you" }));

    controller->setTesting(true);
    EXPECT_EQ(answer({ { "action", "confirm" }, { "reason", "" } }), "true");
    EXPECT_FALSE(authentication.isAsking());
    EXPECT_EQ(controller->testLog(), (std::vector<std::string> { "confirm (Touch ID): confirm it's you" }));
}

} // namespace
