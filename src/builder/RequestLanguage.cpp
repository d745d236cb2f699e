#include "builder/RequestLanguage.h"

#include "builder/AgentFiles.h"
#include "builder/LanguageDetector.h"
#include "core/DispatchQueue.h"
#include "core/LoadableModule.h"

#include <cstddef>
#include <string_view>

namespace builder {

namespace {

constexpr std::size_t kEnoughWords = 12;
constexpr std::size_t kFewestWords = 3;
// The top language's share of the text, in percent, must be above this.
constexpr int kLowestPercent = 60;

std::size_t wordCount(std::string_view text)
{
    std::size_t words = 0;
    bool inWord = false;
    for (char c : text) {
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

} // namespace

bool isCannedAnswer(std::string_view text)
{
    for (std::string_view start : { "Build it", "Allow ", "Not now:" })
        if (text.starts_with(start))
            return true;
    return false;
}

std::string languageSample(const std::string& text, const std::vector<std::string>& recentMessages)
{
    std::vector<std::string> list { text };
    list.insert(list.end(), recentMessages.begin(), recentMessages.end());
    std::string sample;
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        if (isCannedAnswer(*entry))
            continue;
        if (wordCount(sample) >= kEnoughWords)
            break;
        sample = sample.empty() ? *entry : *entry + " " + sample;
    }
    return sample;
}

std::optional<std::string> detectLanguage(const std::string& text, const std::vector<std::string>& recentMessages)
{
    auto sample = languageSample(text, recentMessages);
    if (wordCount(sample) < kFewestWords)
        return std::nullopt;
    static core::LoadableModule module("language");
    auto detector = module.entry<LanguageDetector>();
    // Without the recogniser no request has a language.
    if (!detector.has_value())
        return std::nullopt;
    auto guess = detector.value()->detect(sample);
    if (!guess.reliable || guess.code.empty() || guess.percent <= kLowestPercent)
        return std::nullopt;
    return englishLanguageName(guess.code);
}

void detectLanguage(core::EventLoop& loop, std::string text, std::vector<std::string> recentMessages,
    std::function<void(std::optional<std::string>)> then)
{
    core::globalQueue(core::QueuePriority::Utility)
        .async(
            loop, [text = std::move(text), recentMessages = std::move(recentMessages)] { return detectLanguage(text, recentMessages); },
            std::move(then));
}

} // namespace builder
