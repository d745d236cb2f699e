#pragma once

#include "core/Result.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Notifications shown by the desktop's notification server. Answers and the
// delegate's events come on the main loop.
class DesktopNotifications {
public:
    // The server's number for one notification it shows.
    using Id = std::uint32_t;

    struct Content {
        std::string title;
        std::string body;
        // The server's message sound, else none at all.
        bool sound = true;
    };

    // What the server tells of the notifications it shows; ids that are not
    // the program's own may come too.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // The person clicked it.
        virtual void notificationClicked(Id id) = 0;
        // It is gone: expired, dismissed or closed.
        virtual void notificationClosed(Id id) = 0;
    };

    virtual ~DesktopNotifications() = default;

    // One delegate at a time; null removes it.
    virtual void setDelegate(Delegate* delegate) = 0;
    // Whether a server runs, or the desktop can start one when asked.
    virtual void checkServer(std::function<void(bool available)> answer) = 0;
    // Shows it at once; the answer carries its id, or the sentence of the failure.
    virtual void show(const Content& content, std::function<void(core::Result<Id>)> answer) = 0;
    // Takes it away; an id already gone does nothing.
    virtual void close(Id id) = 0;
};

} // namespace platform
