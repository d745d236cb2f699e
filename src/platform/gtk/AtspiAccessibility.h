#pragma once

#include "platform/Accessibility.h"

namespace platform::gtk {

// AT-SPI on the session's accessibility bus (started on demand by the bus's
// launcher). Calls into other programs are synchronous on the calling thread,
// each bounded by a short time limit so a program that hangs can't hold the
// main loop for long.
class AtspiAccessibility final : public Accessibility {
public:
    std::unique_ptr<AccessibleElement> focusedElement(int processId) override;

private:
    // Connects once; false when there is no accessibility bus.
    bool start();
    bool m_tried = false;
    bool m_started = false;
};

} // namespace platform::gtk
