#include "builder/RequestLanguage.h"

#include "builder/AgentFiles.h"

#include <cld2/public/compact_lang_det.h>

#include <array>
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
    std::array<CLD2::Language, 3> languages {};
    std::array<int, 3> percents {};
    std::array<double, 3> scores {};
    int textBytes = 0;
    int validBytes = 0;
    bool reliable = false;
    CLD2::ExtDetectLanguageSummaryCheckUTF8(sample.data(), static_cast<int>(sample.size()), true, nullptr, 0,
        languages.data(), percents.data(), scores.data(), nullptr, &textBytes, &reliable, &validBytes);
    if (!reliable || languages[0] == CLD2::UNKNOWN_LANGUAGE || percents[0] <= kLowestPercent)
        return std::nullopt;
    return englishLanguageName(CLD2::LanguageCode(languages[0]));
}

} // namespace builder
