#pragma once

#include "mainwindow/SidebarState.h"

#include <optional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace mainwindow {

// What the sidebar uses of the maker's account, credits, in-app messages and
// updates.
class SidebarOnlineServices {
public:
    virtual ~SidebarOnlineServices() = default;

    virtual bool hasSession() const = 0;
    virtual bool creditsRanOut() const = 0;
    // The builder or some app spends the maker's credits.
    virtual bool usesCredits() const = 0;
    virtual std::optional<SidebarInputs::Pace> savedPaceWarning() const = 0;
    virtual std::optional<std::string> dismissedPaceWarningId() const = 0;
    // The message for the sidebar as its page object; null when there is none.
    virtual nlohmann::json sidebarMessage() const = 0;
    // The same for the chat's place ("chat", for the app) or the new-app view's ("new").
    virtual nlohmann::json placedMessage(const std::string& placement, host::HTMLExperienceWindowController* app) const = 0;
    virtual std::optional<SidebarInputs::Update> pendingUpdate() const = 0;

    // Asks for the credits of a stored session that bought some, and lets the
    // pace warning follow them.
    virtual void refreshAccountCredits() = 0;
    // The maker refused a call for lack of credits (true), or credits came back.
    virtual void setCreditsRanOut(bool ranOut) = 0;
    // Installs a downloaded update now, else asks the updater to look for one.
    virtual void installOrCheckUpdate() = 0;
    virtual void dismissUpdate() = 0;
    virtual void dismissPaceWarning(const std::optional<std::string>& id) = 0;
    virtual void markMessageShown(const std::string& id) = 0;
    virtual void performMessageAction(const std::string& id) = 0;
    virtual void dismissMessage(const std::string& id) = 0;
};

// Without the maker's account, credits, in-app messages or updater: no
// session is stored, nothing is offered, and the actions find nothing to act on.
class NoOnlineServices : public SidebarOnlineServices {
public:
    bool hasSession() const override { return false; }
    bool creditsRanOut() const override { return false; }
    bool usesCredits() const override { return false; }
    std::optional<SidebarInputs::Pace> savedPaceWarning() const override { return std::nullopt; }
    std::optional<std::string> dismissedPaceWarningId() const override { return std::nullopt; }
    nlohmann::json sidebarMessage() const override { return nullptr; }
    nlohmann::json placedMessage(const std::string&, host::HTMLExperienceWindowController*) const override { return nullptr; }
    std::optional<SidebarInputs::Update> pendingUpdate() const override { return std::nullopt; }
    void refreshAccountCredits() override { }
    void setCreditsRanOut(bool) override { }
    void installOrCheckUpdate() override { }
    void dismissUpdate() override { }
    void dismissPaceWarning(const std::optional<std::string>&) override { }
    void markMessageShown(const std::string&) override { }
    void performMessageAction(const std::string&) override { }
    void dismissMessage(const std::string&) override { }
};

// Whether the builder or any app that may use AI would spend the maker's
// credits now; worked out afresh on each call.
bool usesOrvaneCredits();

// The maker's services: the account session stored in the keyring, the
// credits, the pace warning, the messages and the updates.
class OrvaneSidebarServices final : public SidebarOnlineServices {
public:
    std::optional<SidebarInputs::Update> pendingUpdate() const override;
    void installOrCheckUpdate() override;
    void dismissUpdate() override;
    nlohmann::json sidebarMessage() const override;
    nlohmann::json placedMessage(const std::string& placement, host::HTMLExperienceWindowController* app) const override;
    void markMessageShown(const std::string& id) override;
    void performMessageAction(const std::string& id) override;
    void dismissMessage(const std::string& id) override;
    bool hasSession() const override;
    bool creditsRanOut() const override;
    bool usesCredits() const override;
    std::optional<SidebarInputs::Pace> savedPaceWarning() const override;
    std::optional<std::string> dismissedPaceWarningId() const override;
    void refreshAccountCredits() override;
    void setCreditsRanOut(bool ranOut) override;
    void dismissPaceWarning(const std::optional<std::string>& id) override;
};

} // namespace mainwindow
