#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace mainwindow {

// What the main window uses of the maker's feedback service.
class FeedbackService {
public:
    virtual ~FeedbackService() = default;

    // Whether the maker has a place to send feedback to.
    virtual bool canSendFeedback() const = 0;
    // The app described for a report; without an app, only the program's facts.
    virtual nlohmann::json feedbackAppContext(host::HTMLExperienceWindowController* app) const = 0;
    // Sends a report; `done` runs later on the main queue with whether it was accepted.
    virtual void postFeedback(const std::string& kind, const std::string& text, const std::optional<std::string>& email,
        const nlohmann::json& context, std::function<void(bool accepted)> done)
        = 0;
};

// The maker's feedback function.
class OrvaneFeedbackService final : public FeedbackService {
public:
    bool canSendFeedback() const override;
    nlohmann::json feedbackAppContext(host::HTMLExperienceWindowController* app) const override;
    void postFeedback(const std::string& kind, const std::string& text, const std::optional<std::string>& email,
        const nlohmann::json& context, std::function<void(bool accepted)> done) override;
};

} // namespace mainwindow
