#include "mainwindow/FeedbackService.h"

#include "core/EventLoop.h"

#include <nlohmann/json.hpp>

namespace mainwindow {

nlohmann::json NoFeedbackService::feedbackAppContext(const host::HTMLExperienceWindowController&) const
{
    return nlohmann::json::object();
}

void NoFeedbackService::postFeedback(const std::string&, const std::string&, const std::optional<std::string>&,
    const nlohmann::json&, std::function<void(bool)> done)
{
    m_loop.post([done = std::move(done)] { done(false); });
}

} // namespace mainwindow
