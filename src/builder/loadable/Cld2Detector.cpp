#include "builder/LanguageDetector.h"
#include "core/LoadableModule.h"

#include <cld2/public/compact_lang_det.h>

#include <array>

namespace builder {

namespace {

class Cld2Detector final : public LanguageDetector {
public:
    Guess detect(const std::string& text) const override;
};

LanguageDetector::Guess Cld2Detector::detect(const std::string& text) const
{
    std::array<CLD2::Language, 3> languages {};
    std::array<int, 3> percents {};
    std::array<double, 3> scores {};
    int textBytes = 0;
    int validBytes = 0;
    bool reliable = false;
    CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), static_cast<int>(text.size()), true, nullptr, 0, languages.data(),
        percents.data(), scores.data(), nullptr, &textBytes, &reliable, &validBytes);
    Guess guess;
    if (languages[0] != CLD2::UNKNOWN_LANGUAGE)
        guess.code = CLD2::LanguageCode(languages[0]);
    guess.percent = percents[0];
    guess.reliable = reliable;
    return guess;
}

Cld2Detector g_detector;

} // namespace

} // namespace builder

ZELKAI_MODULE_ENTRY(language)
{
    return static_cast<builder::LanguageDetector*>(&builder::g_detector);
}
