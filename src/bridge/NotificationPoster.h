#pragma once

#include <functional>
#include <optional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace bridge {

// One notification an app's page asked for, its arguments checked.
struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
    bool sound = true;
    // What a click on it opens.
    std::optional<std::string> open;
};

// What shows an app's notifications on the desktop.
class NotificationPoster {
public:
    virtual ~NotificationPoster() = default;

    // The completion runs once, on the main loop: no error when the
    // notification was posted, else the sentence the page is answered.
    virtual void postNotification(host::HTMLExperienceWindowController& controller, NotificationRequest request,
        std::function<void(std::optional<std::string> error)> completion) = 0;
};

} // namespace bridge
