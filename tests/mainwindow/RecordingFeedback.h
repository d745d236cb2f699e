#pragma once

#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/FeedbackService.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test {

// One note the main window handed to its feedback service; `done` answers it.
struct FeedbackReport {
    std::string kind;
    std::string text;
    std::optional<std::string> email;
    nlohmann::json context;
    std::function<void(bool)> done;
};

// A feedback service that keeps what it is given; an app's context is its id.
class RecordingFeedback final : public mainwindow::FeedbackService {
public:
    // `sends`: whether the maker has a place for feedback.
    explicit RecordingFeedback(std::vector<FeedbackReport>& reports, bool sends = true)
        : m_reports(reports)
        , m_sends(sends)
    {
    }
    bool canSendFeedback() const override { return m_sends; }
    nlohmann::json feedbackAppContext(host::HTMLExperienceWindowController* app) const override
    {
        return { { "app", app ? app->appId() : "none" } };
    }
    void postFeedback(const std::string& kind, const std::string& text, const std::optional<std::string>& email,
        const nlohmann::json& context, std::function<void(bool)> done) override
    {
        m_reports.push_back({ kind, text, email, context, std::move(done) });
    }

private:
    std::vector<FeedbackReport>& m_reports;
    bool m_sends;
};

} // namespace test
