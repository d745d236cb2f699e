#pragma once

#include <functional>
#include <memory>

namespace host {
class HTMLExperienceWindowController;
}

namespace sys {

// Where the provides check runs an app's examples: a second controller of
// the app, never shown nor listed among the apps, in a test session of its
// own, with a hidden background page of its own. The person's app goes on as
// it was (its store, its captures, its background page), and what the
// examples would change or reach outside (the store's writes, shell) stays
// inside the session. Main thread only.
class ProvidesRunner {
public:
    explicit ProvidesRunner(host::HTMLExperienceWindowController& app);
    // Closes the page and ends the session.
    ~ProvidesRunner();
    ProvidesRunner(const ProvidesRunner&) = delete;
    ProvidesRunner& operator=(const ProvidesRunner&) = delete;

    host::HTMLExperienceWindowController& controller() { return *m_controller; }
    // Starts the session and the page; `started` runs once: false when the
    // app has no background.js or its page may not run (no Internet access
    // and no offline rule).
    void start(std::function<void(bool started)> started);

private:
    std::unique_ptr<host::HTMLExperienceWindowController> m_controller;
};

} // namespace sys
