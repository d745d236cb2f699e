// An app's question answered by the real agent CLI, offline against the
// scripted Messages server.
#include "builder/ClaudeCodeEngine.h"

#include "support/ScriptedMessagesServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using builder::AppAI::Picture;
using builder::AppAI::Question;

namespace {

const fs::path kAgentCLI = ZELKAI_AGENT_CLI;
// A 1×1 PNG.
constexpr const char* kPixel = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// The content blocks of the last user message of a request.
nlohmann::json lastUserContent(const nlohmann::json& request)
{
    nlohmann::json content;
    for (const auto& message : request.value("messages", nlohmann::json::array()))
        if (message.value("role", "") == "user")
            content = message["content"];
    if (content.is_string())
        return nlohmann::json::array({ { { "type", "text" }, { "text", content } } });
    return content;
}

struct RealQuestion {
    const char* name;
    int pictures;
};

void PrintTo(const RealQuestion& q, std::ostream* out) { *out << q.name; }

class RealClaudeCodeAnswerTest : public testing::TestWithParam<RealQuestion> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kAgentCLI)) << "The agent CLI is missing at " << kAgentCLI << ": run `make deps`.";
        // The engine hands the tool the program's own environment.
        env.home.setVariable("ANTHROPIC_BASE_URL", server.baseURL());
        env.home.setVariable("ANTHROPIC_API_KEY", "test");
        env.home.setVariable("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
    }

    test::TestEnvironment env;
    test::ScriptedMessagesServer server { { nlohmann::json::parse(R"({"content": [{"type": "text", "text": "It is 4."}]})") } };
};

TEST_P(RealClaudeCodeAnswerTest, AnswersOneQuestion)
{
    Question question { .prompt = "What is 2 + 2?", .system = "Answer in one short sentence." };
    for (int i = 0; i < GetParam().pictures; ++i)
        question.images.push_back(Picture { "image/png", kPixel });
    std::optional<std::pair<std::string, bool>> reported;
    builder::claudeCodeAnswer(kAgentCLI, question, builder::kClaudeCodeTimeLimit, env.paths.temporary,
        [&](std::string text, bool, bool failed) { reported = { text, failed }; });
    ASSERT_TRUE(reported);
    EXPECT_FALSE(reported->second) << reported->first;
    EXPECT_EQ(reported->first, "It is 4.");

    // The question reached the model as the tool's user message, pictures first.
    std::optional<nlohmann::json> asked;
    for (const auto& request : server.messageRequests()) {
        auto content = lastUserContent(request);
        if (content.dump().find("What is 2 + 2?") != std::string::npos)
            asked = content;
    }
    ASSERT_TRUE(asked) << "no request held the question";
    int images = 0;
    for (const auto& block : *asked)
        if (block.value("type", "") == "image") {
            ++images;
            EXPECT_EQ(block["source"].value("data", ""), kPixel);
        }
    EXPECT_EQ(images, GetParam().pictures);
}

INSTANTIATE_TEST_SUITE_P(Questions, RealClaudeCodeAnswerTest,
    testing::Values(RealQuestion { "TextOnly", 0 }, RealQuestion { "WithAPicture", 1 }),
    [](const testing::TestParamInfo<RealQuestion>& info) { return std::string(info.param.name); });

} // namespace
