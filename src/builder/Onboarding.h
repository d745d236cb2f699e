#pragma once

#include <string>
#include <vector>

namespace builder::Onboarding {

// The first run's guide: pick a first app, then get it built. The steps still
// ahead are kept in the user defaults (the ".trial" twins in a trial run), so
// the guide outlasts a restart. Main thread.
enum class Step {
    PickFirst,
    Build,
};

inline constexpr const char* kStepsKey = "ZelkAIOnboardingSteps";
inline constexpr const char* kEntryKey = "ZelkAIOnboardingEntry";

// "pickFirst" or "build".
std::string stepText(Step step);

// The stored steps in stored order; texts that name no step are skipped, and
// a missing key or a list that holds anything but texts reads as none.
std::vector<Step> onboardingSteps();
// Stores the steps still ahead in place of the stored ones.
void markOnboardingStep(const std::vector<Step>& steps);
// Stores the steps, then how the first run began.
void setOnboardingEntry(const std::string& entry, const std::vector<Step>& steps);

} // namespace builder::Onboarding
