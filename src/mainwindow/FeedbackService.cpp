#include "mainwindow/FeedbackService.h"

#include "online/Backend.h"
#include "online/Feedback.h"

#include <nlohmann/json.hpp>

namespace mainwindow {

bool OrvaneFeedbackService::canSendFeedback() const
{
    return online::backendHost().has_value();
}

nlohmann::json OrvaneFeedbackService::feedbackAppContext(host::HTMLExperienceWindowController* app) const
{
    return online::Feedback::shared().feedbackAppContext(app);
}

void OrvaneFeedbackService::postFeedback(const std::string& kind, const std::string& text, const std::optional<std::string>& email,
    const nlohmann::json& context, std::function<void(bool)> done)
{
    online::Feedback::shared().postFeedback(kind, text, email, context, std::move(done));
}

} // namespace mainwindow
