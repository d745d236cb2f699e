#include "builder/AIAccount.h"
#include "builder/AppAI.h"
#include "builder/AppAIEngines.h"

#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace fs = std::filesystem;
using builder::AppAI::Answer;
using builder::AppAI::Failure;
using builder::AppAI::Outcome;
using builder::AppAI::Question;

namespace {

constexpr const char* kNoAI = "no AI on this computer: install Claude Code, choose ZelkAI's "
                              "credits, or add an Anthropic API key (ZelkAI › Account)";
constexpr const char* kImages = "seeing images needs Claude: your Claude subscription, ZelkAI AI or an API key "
                                "(this computer's own model can't)";
constexpr const char* kKeyService = "app.zelkai.ZelkAI.anthropic-api-key";

struct ChoiceCase {
    const char* name;
    bool best;
    std::optional<std::string> model;
    std::optional<std::string> engine;
    int pictures;
    std::vector<std::string> available;
    std::string chosen; // an engine name, or the sentence of the refusal
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class EngineChoiceTest : public testing::TestWithParam<ChoiceCase> {
};

TEST_P(EngineChoiceTest, PicksTheFirstUsableCandidate)
{
    const auto& c = GetParam();
    Question question;
    question.best = c.best;
    question.model = c.model;
    question.engine = c.engine;
    question.images.assign(c.pictures, { "image/png", "iVBORw0KGgo=" });
    auto choice = builder::AppAI::chooseAIEngine(question, c.available, "ZelkAI");
    if (auto* failure = std::get_if<Failure>(&choice)) {
        EXPECT_EQ(failure->description, c.chosen);
        EXPECT_FALSE(failure->outOfCredits);
    } else {
        EXPECT_EQ(std::get<std::string>(choice), c.chosen);
    }
}

const std::vector<std::string> kAll = { "mac", "credits", "claude", "api" };

INSTANTIATE_TEST_SUITE_P(Table, EngineChoiceTest, testing::Values(
    ChoiceCase { "FastPrefersTheMac", false, {}, {}, 0, { "mac", "api" }, "mac" },
    ChoiceCase { "BestPutsTheMacLast", true, {}, {}, 0, { "mac", "api" }, "api" },
    ChoiceCase { "BestTakesTheMacWhenAlone", true, {}, {}, 0, { "mac" }, "mac" },
    ChoiceCase { "FastOrderWithoutTheMac", false, {}, {}, 0, { "claude", "api" }, "claude" },
    ChoiceCase { "CreditsComeFirstAfterTheMac", false, {}, {}, 0, { "credits", "claude", "api" }, "credits" },
    ChoiceCase { "NamedModelSkipsTheMac", false, "opus", {}, 0, { "mac" }, kNoAI },
    ChoiceCase { "NamedModelSkipsTheMacEvenAsTheAppsEngine", true, "opus", "mac", 0, { "mac" }, kNoAI },
    ChoiceCase { "NamedModelTakesCreditsFirst", false, "haiku", {}, 0, kAll, "credits" },
    ChoiceCase { "AppsEngineGoesFirst", false, {}, "claude", 0, { "credits", "claude" }, "claude" },
    ChoiceCase { "AppsEngineWithANamedModel", true, "sonnet", "api", 0, kAll, "api" },
    ChoiceCase { "UnusableAppsEngineFallsThrough", false, {}, "claude", 0, { "mac", "api" }, "mac" },
    ChoiceCase { "AppsEngineMacWithAPictureIsDropped", false, {}, "mac", 1, { "mac", "api" }, "api" },
    ChoiceCase { "PictureWithOnlyTheMac", false, {}, {}, 1, { "mac" }, kImages },
    ChoiceCase { "PicturesWithNothingUsable", true, {}, {}, 2, {}, kImages },
    ChoiceCase { "NothingUsable", false, {}, {}, 0, {}, kNoAI },
    ChoiceCase { "UnknownAppsEngineIsPassedOver", false, {}, "robot", 0, { "api" }, "api" }),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(ParseJSONAnswerTest, ReadsTheAnswerWhereverTheJSONStands)
{
    struct Case {
        const char* text;
        std::optional<nlohmann::json> expected;
    };
    const Case cases[] = {
        { "```json\n{\"a\": 1}\n```", nlohmann::json { { "a", 1 } } },
        { "  ```\n[1, 2]\n```  \n", nlohmann::json { 1, 2 } },
        { "Here it is: {\"city\": \"Oslo\", \"rain\": true}. Enjoy!", nlohmann::json { { "city", "Oslo" }, { "rain", true } } },
        { "\"just a string\"", nlohmann::json("just a string") },
        { " 42 ", nlohmann::json(42) },
        { "null", nlohmann::json(nullptr) },
        // Objects are looked for before arrays.
        { "Sure: [1, {\"b\": [2]}] and that's all", nlohmann::json { { "b", { 2 } } } },
        // The object span fails, so the array span answers.
        { "list: [\"{\"] done", nlohmann::json { "{" } },
        { "[1, 2, 3", std::nullopt },
        { "no json here", std::nullopt },
        { "} before {", std::nullopt },
        { "```", std::nullopt },
        { "", std::nullopt },
        // A span is never a bare value: only objects and arrays count inside prose.
        { "the answer is 42", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(builder::AppAI::parseJSONAnswer(c.text), c.expected) << c.text;
}

class StoredAccount final : public builder::AIAccount {
public:
    explicit StoredAccount(bool stored) : m_stored(stored) { }
    bool hasStoredSession() const override { return m_stored; }
    void requestSession(bool create, std::function<void(std::optional<std::string>)> completion) override
    {
        askedToCreate = create;
        completion(std::nullopt);
    }
    std::optional<bool> askedToCreate;

private:
    bool m_stored;
};

class AppAIEnginesTest : public testing::Test {
protected:
    void installClaude()
    {
        auto tool = env.home.home() / ".local" / "bin" / "claude";
        test::writeFile(tool, "#!/bin/sh\nexit 0\n");
        fs::permissions(tool, fs::perms::owner_all);
    }

    test::TestEnvironment env;
    builder::AppAIEngines& engines = builder::AppAIEngines::shared();
};

TEST_F(AppAIEnginesTest, EachEngineIsUsableOnlyWithAllItNeeds)
{
    EXPECT_EQ(engines.availableAIEngines(), std::vector<std::string> {});
    EXPECT_EQ(engines.autoAIEngine(false), std::nullopt);

    // An empty key is no key.
    env.platform.secrets.set("default", "", kKeyService);
    EXPECT_EQ(engines.storedAnthropicKey(), std::nullopt);
    env.platform.secrets.set("default", "sk-test", kKeyService);
    EXPECT_EQ(engines.storedAnthropicKey(), "sk-test");
    EXPECT_EQ(engines.availableAIEngines(), std::vector<std::string> { "api" });

    installClaude();
    EXPECT_EQ((engines.availableAIEngines()), (std::vector<std::string> { "claude", "api" }));

    // Credits need the flag true, a stored session and bought credits, all three.
    online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(nlohmann::json { { "credits", true } }));
    EXPECT_FALSE(engines.creditsEngineAvailable()) << "no account attached";
    engines.setAccount(std::make_shared<StoredAccount>(false));
    env.defaults.set("OrvaneCreditsBought", true);
    EXPECT_FALSE(engines.creditsEngineAvailable()) << "no stored session";
    engines.setAccount(std::make_shared<StoredAccount>(true));
    EXPECT_TRUE(engines.creditsEngineAvailable());
    for (auto [flag, available] : { std::pair { nlohmann::json(false), false }, { nlohmann::json(0), false }, { nlohmann::json(2), false },
             { nlohmann::json("true"), false }, { nlohmann::json(1), true } }) {
        online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(nlohmann::json { { "credits", flag } }));
        EXPECT_EQ(engines.creditsEngineAvailable(), available) << flag;
    }
    online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(nlohmann::json { { "credits", true } }));
    env.defaults.set("OrvaneCreditsBought", false);
    EXPECT_FALSE(engines.creditsEngineAvailable()) << "credits not bought";
    env.defaults.set("OrvaneCreditsBought", true);
    EXPECT_EQ((engines.availableAIEngines()), (std::vector<std::string> { "credits", "claude", "api" }));
    EXPECT_EQ(engines.autoAIEngine(false), "credits");
}

TEST_F(AppAIEnginesTest, AutomaticChoiceFollowsTheStrongList)
{
    installClaude();
    env.platform.secrets.set("default", "sk-test", kKeyService);
    EXPECT_EQ(engines.autoAIEngine(true), "claude");
    EXPECT_EQ(engines.autoAIEngine(false), "claude");
}

TEST_F(AppAIEnginesTest, TheKeyServiceIgnoresTheTrialRun)
{
    env.defaults.set("ZelkAITrialRun", true);
    env.platform.secrets.set("default", "sk-test", kKeyService);
    EXPECT_EQ(engines.anthropicKeyService(), kKeyService);
    EXPECT_EQ(engines.storedAnthropicKey(), "sk-test");
}

TEST_F(AppAIEnginesTest, RefusalsArriveBeforeAskAIReturns)
{
    struct Case {
        const char* name;
        int pictures;
        const char* sentence;
    };
    for (auto c : { Case { "no engine", 0, kNoAI }, Case { "a picture", 1, kImages } }) {
        std::optional<Outcome> outcome;
        Question question { .prompt = "Hello?" };
        question.images.assign(c.pictures, { "image/png", "AA==" });
        engines.askAI(question, [&](Outcome result) { outcome = std::move(result); });
        ASSERT_TRUE(outcome) << c.name;
        ASSERT_TRUE(std::holds_alternative<Failure>(*outcome)) << c.name;
        EXPECT_EQ(std::get<Failure>(*outcome).description, c.sentence);
    }
}

TEST_F(AppAIEnginesTest, CreditsWithoutATokenCannotReachTheAccount)
{
    online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(nlohmann::json { { "credits", true } }));
    auto account = std::make_shared<StoredAccount>(true);
    engines.setAccount(account);
    env.defaults.set("OrvaneCreditsBought", true);

    std::optional<Outcome> outcome;
    engines.askAI(Question { .prompt = "Hello?" }, [&](Outcome result) { outcome = std::move(result); });
    EXPECT_FALSE(outcome) << "engine outcomes arrive on a later turn";
    env.loop.runUntilIdle();
    ASSERT_TRUE(outcome && std::holds_alternative<Failure>(*outcome));
    EXPECT_TRUE(std::get<Failure>(*outcome).description.starts_with("ZelkAI's credits: can't reach ZelkAI"));
    EXPECT_EQ(account->askedToCreate, false);
}

} // namespace
