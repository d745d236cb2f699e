#pragma once

#include "platform/Accessibility.h"

#include <memory>

namespace platform::gtk {

// AT-SPI on the session's accessibility bus (started on demand by the bus's
// launcher). Calls into other programs are synchronous on the calling thread,
// each bounded by a short time limit so a program that hangs can't hold the
// main loop for long.
class AtspiAccessibility final : public Accessibility {
public:
    AtspiAccessibility();
    ~AtspiAccessibility() override;
    std::unique_ptr<AccessibleElement> focusedElement(int processId) override;
    DesktopSwitch desktopSwitch() override;
    void turnOnDesktopSwitch() override;
    bool watchTextChanges(TextChanged changed) override;

    struct Status;

private:
    // Connects once; false when there is no accessibility bus.
    bool start();
    bool m_tried = false;
    bool m_started = false;
    // The bus launcher's status object, followed as it changes.
    std::shared_ptr<Status> m_status;
    // The bus's listener of text changes while one is watched, and the watcher.
    struct TextListener;
    std::unique_ptr<TextListener> m_textListener;
};

} // namespace platform::gtk
