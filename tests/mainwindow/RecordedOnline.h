#pragma once

#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/SidebarOnlineServices.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace test {

// The account neighbours as a record of what the sidebar asked of them.
class RecordedOnline final : public mainwindow::SidebarOnlineServices {
public:
    bool hasSession() const override { return false; }
    bool creditsRanOut() const override { return false; }
    bool usesCredits() const override { return false; }
    std::optional<mainwindow::SidebarInputs::Pace> savedPaceWarning() const override { return std::nullopt; }
    std::optional<std::string> dismissedPaceWarningId() const override { return std::nullopt; }
    nlohmann::json sidebarMessage() const override { return nullptr; }
    nlohmann::json placedMessage(const std::string&, host::HTMLExperienceWindowController*) const override { return nullptr; }
    std::optional<mainwindow::SidebarInputs::Update> pendingUpdate() const override { return std::nullopt; }
    void refreshAccountCredits() override { calls.push_back("refresh"); }
    void setCreditsRanOut(bool ranOut) override { calls.push_back(ranOut ? "ranOut" : "notRanOut"); }
    void installOrCheckUpdate() override { calls.push_back("update"); }
    void dismissUpdate() override { calls.push_back("dismissUpdate"); }
    void dismissPaceWarning(const std::optional<std::string>& id) override { calls.push_back("pace:" + id.value_or("none")); }
    void markMessageShown(const std::string& id) override { calls.push_back("shown:" + id); }
    void performMessageAction(const std::string& id) override { calls.push_back("act:" + id); }
    void dismissMessage(const std::string& id) override { calls.push_back("dismiss:" + id); }

    std::vector<std::string> calls;
};

} // namespace test
