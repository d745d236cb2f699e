#include "builder/AppAI.h"

#include "core/EventLoop.h"
#include "core/ParseJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace builder::AppAI {

void deliverAIResult(core::EventLoop& mainLoop, std::string text, bool flag, bool failed, const std::string& engine,
    Completion completion)
{
    mainLoop.post([text = std::move(text), flag, failed, engine, completion = std::move(completion)]() mutable {
        if (failed)
            completion(Failure { std::move(text), flag });
        else
            completion(Answer { std::move(text), engine, flag });
    });
}

Report reportFor(core::EventLoop& mainLoop, const std::string& engine, Completion completion)
{
    return [&mainLoop, engine, completion = std::move(completion)](std::string text, bool flag, bool failed) {
        deliverAIResult(mainLoop, std::move(text), flag, failed, engine, completion);
    };
}

std::variant<std::string, Failure> chooseAIEngine(const Question& question, const std::vector<std::string>& available,
    const std::string& displayName)
{
    std::vector<std::string> candidates;
    if (question.model)
        candidates = { kCreditsEngine, kClaudeEngine, kAPIEngine };
    else if (question.best)
        candidates = { kCreditsEngine, kClaudeEngine, kAPIEngine, kMacEngine };
    else
        candidates = { kMacEngine, kCreditsEngine, kClaudeEngine, kAPIEngine };
    if (question.engine && !(question.model && *question.engine == kMacEngine))
        candidates.insert(candidates.begin(), *question.engine);

    auto usable = [&](const std::string& name) {
        return std::find(available.begin(), available.end(), name) != available.end();
    };
    if (!question.images.empty()) {
        std::erase(candidates, std::string(kMacEngine));
        if (std::none_of(candidates.begin(), candidates.end(), usable))
            return Failure { "seeing images needs Claude: your Claude subscription, " + displayName
                + " AI or an API key (this computer's own model can't)" };
    }
    for (const auto& name : candidates)
        if (usable(name))
            return name;
    return Failure { "no AI on this computer: install Claude Code, choose " + displayName
        + "'s credits, or add an Anthropic API key (" + displayName + " › Account)" };
}

namespace {

std::string trimmed(const std::string& text)
{
    constexpr const char* kSpace = " \t\n\r\f\v";
    auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

} // namespace

std::optional<nlohmann::json> parseJSONAnswer(const std::string& answer)
{
    std::string text = trimmed(answer);
    if (text.starts_with("```")) {
        auto newline = text.find('\n');
        text = newline == std::string::npos ? std::string() : text.substr(newline + 1);
        if (auto fence = text.rfind("```"); fence != std::string::npos)
            text.resize(fence);
    }
    if (auto whole = core::parseJson(text); whole.has_value())
        return whole.value();
    for (auto [open, close] : { std::pair { '{', '}' }, std::pair { '[', ']' } }) {
        auto first = text.find(open);
        auto last = text.rfind(close);
        if (first == std::string::npos || last == std::string::npos || last < first)
            continue;
        auto span = core::parseJson(std::string_view(text).substr(first, last - first + 1));
        if (span.has_value() && span.value().is_structured())
            return span.value();
    }
    return std::nullopt;
}

} // namespace builder::AppAI
