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
// program and an app, sent to the maker, and a second alert that thanks for
// it; a note that didn't go comes back in the alert to be sent again. Main thread.
class FeedbackSheet {
public:
    FeedbackSheet(platform::AlertSheets& sheets, FeedbackService& service, std::string displayName);

    // Over the window when one is given; `app` is the app the note is about.
    void showFeedbackSheet(platform::Window* window, host::HTMLExperienceWindowController* app);
    void showFeedbackResult(bool ok, platform::Window* window);

private:
    // What a note that didn't go held.
    struct Unsent {
        std::string note;
        std::string email;
    };
    void runFeedbackSheet(platform::Window* window, const std::optional<std::string>& appId, const std::optional<Unsent>& unsent);
    void feedbackSheetDone(const platform::AlertAnswer& answer, platform::Window* window, const std::optional<std::string>& appId);
    void feedbackSent(bool ok, platform::Window* window, const std::optional<std::string>& appId, Unsent sent);

    platform::AlertSheets& m_sheets;
    FeedbackService& m_service;
    std::string m_displayName;
    core::WeakPtrFactory<FeedbackSheet> m_weakFactory { this };
};

} // namespace mainwindow
