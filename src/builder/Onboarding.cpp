#include "builder/Onboarding.h"

#include "core/Environment.h"
#include "core/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace builder::Onboarding {

namespace {

std::optional<Step> stepNamed(const std::string& text)
{
    for (auto step : { Step::PickFirst, Step::Build })
        if (stepText(step) == text)
            return step;
    return std::nullopt;
}

} // namespace

std::string stepText(Step step)
{
    return step == Step::PickFirst ? "pickFirst" : "build";
}

std::vector<Step> onboardingSteps()
{
    auto& defaults = core::env().defaults();
    auto stored = defaults.value(defaults.profileKey(kStepsKey));
    std::vector<Step> steps;
    if (!stored.is_array())
        return steps;
    for (const auto& item : stored)
        if (!item.is_string())
            return {};
    for (const auto& item : stored)
        if (auto step = stepNamed(item.get<std::string>()))
            steps.push_back(*step);
    return steps;
}

void markOnboardingStep(const std::vector<Step>& steps)
{
    auto texts = nlohmann::json::array();
    for (auto step : steps)
        texts.push_back(stepText(step));
    auto& defaults = core::env().defaults();
    defaults.set(defaults.profileKey(kStepsKey), texts);
}

void setOnboardingEntry(const std::string& entry, const std::vector<Step>& steps)
{
    markOnboardingStep(steps);
    auto& defaults = core::env().defaults();
    defaults.set(defaults.profileKey(kEntryKey), entry);
}

} // namespace builder::Onboarding
