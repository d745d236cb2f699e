#include "builder/AIFamily.h"
#include "builder/AppAIEngines.h"

#include "bridge/BridgeDispatcher.h"
#include "core/Base64.h"
#include "host/AppAccessPolicy.h"
#include "host/ExperienceSettings.h"
#include "host/HostServices.h"
#include "host/HostTestSupport.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <regex>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using builder::AppAI::Answer;
using builder::AppAI::Failure;
using builder::AppAI::Outcome;
using builder::AppAI::Question;
using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

constexpr const char* kKeyService = "app.zelkai.ZelkAI.anthropic-api-key";
constexpr const char* kAccessOff = "refused: AI is off for this app: ask with `ACCESS: ai — why`";
constexpr const char* kPromptRefusal = "refused: ai(prompt): the prompt is text";
constexpr const char* kModelRefusal = "refused: ai: model is a Claude model: \"opus\", \"sonnet\", \"haiku\" or a full name";
constexpr const char* kImagesRefusal
    = "refused: ai: each image is a path in this app's folder (a screenshot's src), a file id or a data: URL";
constexpr const char* kJSONInstruction = "\n\nAnswer with only valid JSON, no other text.";

// Access as the app's settings hold it.
struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

json settled(const platform::fake::RecordedReply& reply)
{
    if (!reply.answered)
        return "no answer";
    return reply.resolved ? json::parse(reply.value) : json("refused: " + reply.value);
}

// What the engine was asked, leaving out what was not set.
json summary(const Question& question)
{
    json asked = { { "prompt", question.prompt } };
    if (question.best)
        asked["best"] = true;
    if (question.model)
        asked["model"] = *question.model;
    if (question.effort)
        asked["effort"] = *question.effort;
    if (question.system)
        asked["system"] = *question.system;
    if (!question.images.empty())
        asked["images"] = question.images.size();
    return asked;
}

// An engine that answers each question with the outcome set, after the delay set.
struct AIFamilyTest : testing::Test {
    AIFamilyTest()
    {
        test::writeFile(folder() / "index.html", "<p>app</p>");
        bridge::installBridge();
        builder::installAIFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
        env.platform.secrets.set("default", "sk-test", kKeyService);
        setSetting("ai", "on");
        family().setAsker([this](Question question, builder::AppAI::Completion completion) {
            asked.push_back(std::move(question));
            env.loop.postDelayed(delay, [completion = std::move(completion), outcome = outcome] { completion(outcome); });
        });
        controller = std::make_unique<Controller>(folder(), Controller::Style::Window, kind, "sample");
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }
    ~AIFamilyTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    builder::AIFamily& family() { return builder::AIFamily::shared(); }
    fs::path folder() const { return env.home.path() / "apps" / "sample"; }
    void setSetting(const std::string& key, const std::string& value) { host::ExperienceSettings("sample").setAppSetting(key, value); }

    std::shared_ptr<platform::fake::RecordedReply> post(json body)
    {
        body["action"] = "ai";
        return test::fake(controller->webView()).postMessage("zelk", test::pageMessage(std::move(body), controller->webView().pageKey()));
    }
    json call(json body)
    {
        auto reply = post(std::move(body));
        env.loop.advanceBy(delay);
        return settled(*reply);
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::unique_ptr<Controller> controller;
    std::vector<Question> asked;
    Outcome outcome = Answer { "fine", "api" };
    std::chrono::milliseconds delay = 10ms;
};

TEST_F(AIFamilyTest, ChecksTheArgumentsInOrderBeforeAskingAnything)
{
    auto png = test::encodedPicture(4, 3, 0x336699ff);
    test::writeFile(folder() / "shot.png", png);
    test::writeFile(folder() / "notes.txt", "no picture");
    test::writeFile(env.home.home() / "id_rsa.png", png);
    fs::create_directories(folder() / "sub");
    fs::create_symlink(env.home.home() / "id_rsa.png", folder() / "out.png");
    fs::create_symlink(folder() / "shot.png", folder() / "sub" / "inside.png");
    family().setFileIdLookup([this](const std::string& appId, const std::string& id) -> std::optional<fs::path> {
        if (appId == "sample" && id == "f_0123456789ab")
            return env.home.home() / "id_rsa.png";
        return std::nullopt;
    });
    auto dataURL = "data:image/png;base64," + core::encodeBase64(png);
    auto broken = dataURL;
    broken.insert(broken.size() - 8, "\n");
    std::string prose(250, 'p');

    struct Case {
        json body;
        json answer;
        json asked; // null: nothing asked
        std::string text = "fine"; // the engine's answer
        bool aiOn = true;
    };
    const json seven = { "shot.png", "shot.png", "shot.png", "shot.png", "shot.png", 42, "missing.png" };
    for (const auto& c : std::vector<Case> {
             // Access first, then the prompt, then the model, then the images.
             { json::object(), kAccessOff, nullptr, "fine", false },
             { { { "model", "Opus" } }, kAccessOff, nullptr, "fine", false },
             { { { "model", "Opus" } }, kPromptRefusal, nullptr },
             { { { "prompt", "" } }, kPromptRefusal, nullptr },
             { { { "prompt", 5 } }, kPromptRefusal, nullptr },
             { { { "prompt", "Hi" }, { "model", "Opus" }, { "images", { 42 } } }, kModelRefusal, nullptr },
             { { { "prompt", " " } }, "fine", { { "prompt", " " } } },
             // Quality: only "best" is best.
             { { { "prompt", "Hi" }, { "quality", "best" } }, "fine", { { "prompt", "Hi" }, { "best", true } } },
             { { { "prompt", "Hi" }, { "quality", "BEST" } }, "fine", { { "prompt", "Hi" } } },
             { { { "prompt", "Hi" }, { "quality", 1 } }, "fine", { { "prompt", "Hi" } } },
             // Models.
             { { { "prompt", "Hi" }, { "model", "opus" } }, "fine", { { "prompt", "Hi" }, { "model", "opus" } } },
             { { { "prompt", "Hi" }, { "model", "claude-x-1[1m]" } }, "fine", { { "prompt", "Hi" }, { "model", "claude-x-1[1m]" } } },
             { { { "prompt", "Hi" }, { "model", std::string(60, 'm') } }, "fine", { { "prompt", "Hi" }, { "model", std::string(60, 'm') } } },
             { { { "prompt", "Hi" }, { "model", "a" } }, kModelRefusal, nullptr },
             { { { "prompt", "Hi" }, { "model", std::string(61, 'm') } }, kModelRefusal, nullptr },
             { { { "prompt", "Hi" }, { "model", nullptr } }, kModelRefusal, nullptr },
             { { { "prompt", "Hi" }, { "model", 5 } }, kModelRefusal, nullptr },
             { { { "prompt", "Hi" }, { "model", "--help" } }, kModelRefusal, nullptr },
             // Effort and system are dropped when they don't fit.
             { { { "prompt", "Hi" }, { "effort", "xhigh" } }, "fine", { { "prompt", "Hi" }, { "effort", "xhigh" } } },
             { { { "prompt", "Hi" }, { "effort", "extreme" } }, "fine", { { "prompt", "Hi" } } },
             { { { "prompt", "Hi" }, { "system", "Be brief." } }, "fine", { { "prompt", "Hi" }, { "system", "Be brief." } } },
             { { { "prompt", "Hi" }, { "system", 5 } }, "fine", { { "prompt", "Hi" } } },
             // JSON modes.
             { { { "prompt", "Hi" }, { "json", false } }, "Sure: {\"a\": 1}", { { "prompt", "Hi" } }, "Sure: {\"a\": 1}" },
             { { { "prompt", "Hi" }, { "json", nullptr } }, "fine", { { "prompt", "Hi" } } },
             { { { "prompt", "Hi" }, { "json", true } }, { { "a", 1 } }, { { "prompt", std::string("Hi") + kJSONInstruction } },
                 "Sure: {\"a\": 1}" },
             { { { "prompt", "Hi" }, { "json", "yes" } }, json::array({ 1, 2 }), { { "prompt", std::string("Hi") + kJSONInstruction } },
                 "[1, 2]" },
             { { { "prompt", "Hi" }, { "json", { 1 } } }, "text", { { "prompt", std::string("Hi") + kJSONInstruction } }, "\"text\"" },
             { { { "prompt", "Hi" }, { "json", { { "tags", { "string" } } } } }, { { "tags", { "x" } } },
                 { { "prompt", std::string("Hi") + kJSONInstruction + " Its shape: {\"tags\":[\"string\"]}" } },
                 "{\"tags\": [\"x\"]}" },
             { { { "prompt", "Hi" }, { "json", true } }, "refused: the AI's answer wasn't JSON: " + prose.substr(0, 200),
                 { { "prompt", std::string("Hi") + kJSONInstruction } }, prose },
             // Images.
             { { { "prompt", "Hi" }, { "images", "shot.png" } }, "fine", { { "prompt", "Hi" } } },
             { { { "prompt", "Hi" }, { "images", seven } }, "fine", { { "prompt", "Hi" }, { "images", 5 } } },
             { { { "prompt", "Hi" }, { "images", { "shot.png", 42 } } }, kImagesRefusal, nullptr },
             { { { "prompt", "Hi" }, { "images", { "../sample/sub/../shot.png", "sub/inside.png", dataURL, "f_0123456789ab" } } },
                 "fine", { { "prompt", "Hi" }, { "images", 4 } } },
             { { { "prompt", "Hi" }, { "images", { "../id_rsa.png" } } }, kImagesRefusal, nullptr },
             { { { "prompt", "Hi" }, { "images", { "." } } }, kImagesRefusal, nullptr },
             { { { "prompt", "Hi" }, { "images", { "out.png" } } }, kImagesRefusal, nullptr },
             { { { "prompt", "Hi" }, { "images", { (env.home.home() / "id_rsa.png").string() } } }, kImagesRefusal, nullptr },
             { { { "prompt", "Hi" }, { "images", { "notes.txt" } } }, kImagesRefusal, nullptr },
             { { { "prompt", "Hi" }, { "images", { broken } } }, kImagesRefusal, nullptr },
             { { { "prompt", "Hi" }, { "images", { "data:image/png;base64" } } }, kImagesRefusal, nullptr },
             { { { "prompt", "Hi" }, { "images", { "f_ba9876543210" } } }, kImagesRefusal, nullptr },
         }) {
        setSetting("ai", c.aiOn ? "on" : "off");
        outcome = Answer { c.text, "api" };
        asked.clear();
        EXPECT_EQ(call(c.body), c.answer) << c.body;
        if (c.asked.is_null()) {
            EXPECT_TRUE(asked.empty()) << c.body;
            continue;
        }
        ASSERT_EQ(asked.size(), 1u) << c.body;
        EXPECT_EQ(summary(asked[0]), c.asked) << c.body;
        EXPECT_EQ(asked[0].engine, "api");
    }
}

TEST_F(AIFamilyTest, PicturesAreJPEGsOfTheImages)
{
    test::writeFile(folder() / "wide.png", test::encodedPicture(2000, 500, 0x336699ff));
    EXPECT_EQ(call({ { "prompt", "What is it?" }, { "images", { "wide.png" } } }), "fine");
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(asked[0].images.size(), 1u);
    EXPECT_EQ(asked[0].images[0].mediaType, "image/jpeg");
    auto bytes = core::decodeBase64(asked[0].images[0].base64);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(0, 3), "\xFF\xD8\xFF");
}

TEST_F(AIFamilyTest, EachAppGetsOneUsageKey)
{
    call({ { "prompt", "one" } });
    call({ { "prompt", "two" } });
    auto key = host::ExperienceSettings("sample").appSetting("usageKey");
    ASSERT_TRUE(key);
    EXPECT_TRUE(std::regex_match(*key, std::regex("[0-9a-f]{16}"))) << *key;
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].source, "app:" + *key);
    EXPECT_EQ(asked[1].source, "app:" + *key);

    setSetting("usageKey", "fedcba9876543210");
    call({ { "prompt", "three" } });
    EXPECT_EQ(asked[2].source, "app:fedcba9876543210");
}

TEST_F(AIFamilyTest, AnAppWithoutAnEngineIsToldWhatToGet)
{
    env.platform.secrets.remove("default", kKeyService);
    if (!builder::AppAIEngines::shared().availableAIEngines().empty())
        GTEST_SKIP() << "an engine is usable on this machine";
    EXPECT_EQ(call({ { "prompt", "Hi" } }),
        "refused: This app needs AI that this computer can't run on its own: get a ZelkAI plan (Account › Usage), or install Claude Code");
    EXPECT_TRUE(asked.empty());
}

TEST_F(AIFamilyTest, TheOutcomeReachesThePageAndATestRunsLog)
{
    controller->setTesting(true);
    delay = 1240ms;
    std::string text = "An answer that goes on for a while, longer than the eighty characters the log keeps of it.";
    outcome = Answer { text, "claude" };
    EXPECT_EQ(call({ { "prompt", "Hi" } }), text);
    outcome = Failure { "402", true };
    EXPECT_EQ(call({ { "prompt", "Hi" } }), "refused: 402") << "a test run gets the engine's own sentence";
    const std::vector<std::string> log { "ai (claude, 1.2s): " + text.substr(0, 80) };
    EXPECT_EQ(controller->testLog(), log);

    controller->setTesting(false);
    EXPECT_EQ(call({ { "prompt", "Hi" } }), "refused: the person's ZelkAI credits have run out (they get more in Account › Usage)");
    outcome = Failure { "the request timed out", false };
    EXPECT_EQ(call({ { "prompt", "Hi" } }), "refused: the request timed out");

    // The page's promise settles even once its app has gone.
    outcome = Answer { "late", "api" };
    auto reply = post({ { "prompt", "Hi" } });
    controller.reset();
    env.loop.advanceBy(delay);
    EXPECT_EQ(settled(*reply), "late");
}

} // namespace
