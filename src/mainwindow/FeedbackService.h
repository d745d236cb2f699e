#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>

namespace core {
class EventLoop;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace mainwindow {

// What the main window uses of the maker's feedback service.
class FeedbackService {
public:
    virtual ~FeedbackService() = default;

    // The app described for a report.
    virtual nlohmann::json feedbackAppContext(const host::HTMLExperienceWindowController& app) const = 0;
    // Sends a report; `done` runs later on the main queue with whether it was accepted.
    virtual void postFeedback(const std::string& kind, const std::string& text, const std::optional<std::string>& email,
        const nlohmann::json& context, std::function<void(bool accepted)> done)
        = 0;
};

// The program has no feedback service yet: apps are described by nothing, and
// every report answers, on the next turn of the loop, that it was not sent.
class NoFeedbackService final : public FeedbackService {
public:
    explicit NoFeedbackService(core::EventLoop& loop)
        : m_loop(loop)
    {
    }

    nlohmann::json feedbackAppContext(const host::HTMLExperienceWindowController& app) const override;
    void postFeedback(const std::string& kind, const std::string& text, const std::optional<std::string>& email,
        const nlohmann::json& context, std::function<void(bool accepted)> done) override;

private:
    core::EventLoop& m_loop;
};

} // namespace mainwindow
