#include "host/AnswerParts.h"
#include "platform/WebView.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using host::AnswerParts;
using nlohmann::json;
constexpr std::size_t kPart = AnswerParts::kPartBytes;

struct Answer {
    bool resolved = false;
    std::string value;
};

class RecordingReply final : public platform::ScriptReply {
public:
    explicit RecordingReply(std::optional<Answer>& answer) : m_answer(answer) {}
    void resolve(const std::string& valueJSON) override { m_answer = Answer { true, valueJSON }; }
    void resolveText(std::string text) override { m_answer = Answer { true, text }; }
    void reject(const std::string& message) override { m_answer = Answer { false, message }; }

private:
    std::optional<Answer>& m_answer;
};

// What the page gets for `text` through a reply wrapped for the page with `key`.
Answer answerTo(AnswerParts& parts, const std::string& key, const std::string& text)
{
    std::optional<Answer> answer;
    parts.wrap(std::make_unique<RecordingReply>(answer), key)->resolveText(text);
    return answer.value();
}

Answer askPart(AnswerParts& parts, const std::string& key, std::uint64_t id, std::uint64_t index)
{
    std::optional<Answer> answer;
    RecordingReply reply(answer);
    parts.answerPart({ { "action", AnswerParts::kPartAction }, { "id", id }, { "index", index } }, key, reply);
    return answer.value();
}

struct FirstPart {
    std::uint64_t id;
    std::uint64_t count;
    std::string text;
};

FirstPart readFirst(const std::string& first)
{
    EXPECT_EQ(first[0], '\x01');
    auto colon = first.find(':');
    auto after = first.find(':', colon + 1);
    return { std::stoull(first.substr(1, colon - 1)), std::stoull(first.substr(colon + 1, after - colon - 1)), first.substr(after + 1) };
}

TEST(AnswerPartsTest, CutsNeverSplitACharacter)
{
    const std::string smile = "\xf0\x9f\x98\x80";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> starts;
    };
    const std::vector<Case> cases = {
        { "short", std::string(kPart, 'a'), { 0 } },
        { "two whole parts", std::string(2 * kPart, 'a'), { 0, kPart } },
        { "one byte more", std::string(2 * kPart + 1, 'a'), { 0, kPart, 2 * kPart } },
        { "a character across the cut", std::string(kPart - 2, 'a') + smile + std::string(kPart, 'b'), { 0, kPart - 2, 2 * kPart - 2 } },
        { "a character right at the cut", std::string(kPart, 'a') + "\xc3\xa9" + std::string(kPart, 'b'), { 0, kPart, 2 * kPart } },
        { "continuation bytes that are no character", std::string(kPart - 4, 'a') + std::string(8, '\x80') + "b", { 0, kPart } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnswerParts::partStarts(c.text), c.starts) << c.name;
}

TEST(AnswerPartsTest, ALongTextReachesItsPageInPartsOnce)
{
    AnswerParts parts;
    auto shortAnswer = answerTo(parts, "key", R"({"a":1})");
    EXPECT_TRUE(shortAnswer.resolved);
    EXPECT_EQ(shortAnswer.value, R"({"a":1})") << "a short text goes as it is";

    std::string text = "\"";
    while (text.size() < 3 * kPart)
        text += "a\xf0\x9f\x98\x80\xc3\xa9";
    text += "\"";
    auto first = answerTo(parts, "key", text);
    ASSERT_TRUE(first.resolved);
    EXPECT_LE(first.value.size(), kPart + 32);
    auto head = readFirst(first.value);
    EXPECT_EQ(head.count, 3u);

    // Another page, a part not there, the first part again: refused.
    EXPECT_FALSE(askPart(parts, "other key", head.id, 1).resolved);
    EXPECT_FALSE(askPart(parts, "", head.id, 1).resolved);
    EXPECT_FALSE(askPart(parts, "key", head.id + 1, 1).resolved);
    EXPECT_FALSE(askPart(parts, "key", head.id, 0).resolved);
    EXPECT_FALSE(askPart(parts, "key", head.id, head.count + 1).resolved);

    std::string joined = head.text;
    for (std::uint64_t index = 1; index <= head.count; ++index) {
        auto part = askPart(parts, "key", head.id, index);
        ASSERT_TRUE(part.resolved) << index;
        EXPECT_LE(part.value.size(), kPart + 3);
        joined += part.value;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(json::parse(joined), json::parse(text));
    auto again = askPart(parts, "key", head.id, 1);
    EXPECT_FALSE(again.resolved) << "an answer taken to its last part is no longer kept";
    EXPECT_EQ(again.value, "that part of the answer is no longer kept");
}

// The whole text of an answer whose first part the page got.
std::string readToTheEnd(AnswerParts& parts, const std::string& key, const std::string& firstPart)
{
    auto head = readFirst(firstPart);
    std::string joined = head.text;
    for (std::uint64_t index = 1; index <= head.count; ++index) {
        auto part = askPart(parts, key, head.id, index);
        EXPECT_TRUE(part.resolved) << part.value;
        joined += part.value;
    }
    return joined;
}

// Answers asked for at once that hold more than the page may be reading are
// held back, not dropped: each comes once the page has read an earlier one.
TEST(AnswerPartsTest, AnswersBeyondWhatThePageMayReadAtOnceWaitForEarlierOnesToBeRead)
{
    struct Case {
        const char* name;
        std::size_t bytes;
        std::size_t count;
    };
    const Case cases[] = {
        { "three answers of 25 MB", std::size_t(25) << 20, 3 },
        { "more answers than are read at once", kPart + 1, AnswerParts::kKeptAnswers + 1 },
    };
    for (const auto& c : cases) {
        AnswerParts parts;
        std::vector<std::string> texts;
        std::vector<std::optional<Answer>> answers(c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            texts.emplace_back(c.bytes, static_cast<char>('a' + i));
            parts.wrap(std::make_unique<RecordingReply>(answers[i]), "key")->resolveText(texts[i]);
        }
        for (std::size_t i = 0; i + 1 < c.count; ++i)
            ASSERT_TRUE(answers[i] && answers[i]->resolved) << c.name << " " << i;
        EXPECT_FALSE(answers.back()) << c.name << ": the last waits";

        EXPECT_EQ(readToTheEnd(parts, "key", answers[0]->value), texts[0]) << c.name;
        ASSERT_TRUE(answers.back() && answers.back()->resolved) << c.name << ": it comes once the first was read";
        for (std::size_t i = 1; i < c.count; ++i)
            EXPECT_EQ(readToTheEnd(parts, "key", answers[i]->value), texts[i]) << c.name << " " << i;
    }
}

TEST(AnswerPartsTest, WhatTheDocumentDidNotReadGoesWithIt)
{
    AnswerParts parts;
    const std::string text(kPart + 1, 'a');
    std::vector<std::optional<Answer>> answers(AnswerParts::kKeptAnswers + 1);
    for (auto& answer : answers)
        parts.wrap(std::make_unique<RecordingReply>(answer), "key")->resolveText(text);
    ASSERT_FALSE(answers.back());
    parts.clear();
    EXPECT_FALSE(askPart(parts, "key", readFirst(answers.front()->value).id, 1).resolved);
    ASSERT_TRUE(answers.back());
    EXPECT_FALSE(answers.back()->resolved);
    EXPECT_EQ(answers.back()->value, "the page that asked is gone");

    // A reply answered once its page's view is gone keeps nothing.
    std::optional<Answer> late;
    auto reply = std::make_unique<AnswerParts>()->wrap(std::make_unique<RecordingReply>(late), "key");
    reply->resolveText(text);
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->resolved);
}

} // namespace
