#pragma once

#include "core/WeakPtr.h"

#include <optional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace platform {
class AlertSheets;
class Window;
struct AlertAnswer;
}

namespace mainwindow {

class FeedbackService;

// The "Send feedback" alert: a note and an optional e-mail address about the
// program and an app, sent to the maker, and a second alert that says
// whether it went. Main thread.
class FeedbackSheet {
public:
    FeedbackSheet(platform::AlertSheets& sheets, FeedbackService& service, std::string displayName);

    // Over the window when one is given; `app` is the app the note is about.
    void showFeedbackSheet(platform::Window* window, host::HTMLExperienceWindowController* app);
    void showFeedbackResult(bool ok, platform::Window* window);

private:
    void feedbackSheetDone(const platform::AlertAnswer& answer, platform::Window* window, const std::optional<std::string>& appId);

    platform::AlertSheets& m_sheets;
    FeedbackService& m_service;
    std::string m_displayName;
    core::WeakPtrFactory<FeedbackSheet> m_weakFactory { this };
};

} // namespace mainwindow
