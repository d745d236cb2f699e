#pragma once

#include "platform/Application.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::fake {

class FakeApplication final : public Application {
public:
    void setActivationPolicy(ActivationPolicy policy) override
    {
        m_policy = policy;
        policyChanges.push_back(policy);
    }
    ActivationPolicy activationPolicy() const override { return m_policy; }
    void terminate() override { ++terminateCount; }
    bool isAccessibilityTrusted() const override { return accessibilityTrusted; }
    std::string otherProgramsRefusal() const override { return otherProgramsRefusalText; }
    std::string shortcutsLimit() const override { return shortcutsLimitText; }
    Point pointerLocation() const override { return pointer; }
    Window* keyWindow() const override { return key; }
    bool isActive() const override { return key != nullptr; }
    void activateIgnoringOtherApps() override { ++activateCount; }
    // This program while it has a key window, else `otherFrontmost`.
    std::optional<RunningApplication> frontmostApplication() const override;

    // Acts like the desktop.
    void reopen() { if (onReopen) onReopen(); }
    void openURLs(const std::vector<std::string>& urls) { if (onOpenURLs) onOpenURLs(urls); }

    std::vector<ActivationPolicy> policyChanges;
    int terminateCount = 0;
    bool accessibilityTrusted = true;
    std::string otherProgramsRefusalText;
    std::string shortcutsLimitText;
    Point pointer;
    Window* key = nullptr; // kept by the fake windows
    int activateCount = 0;
    std::optional<RunningApplication> otherFrontmost;

private:
    ActivationPolicy m_policy = ActivationPolicy::Regular;
};

} // namespace platform::fake
