#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

class Window;

// The response of an alert's first button; each further button answers one more.
inline constexpr int kAlertFirstButton = 1000;

// A warning question laid over one window.
struct AlertRequest {
    std::string message;
    std::string informative;
    // The first acts; the last is the one that cancels.
    std::vector<std::string> buttons;
    // The first button is drawn as one that destroys something.
    bool destructive = false;
    // Modal for this window and kept above it; none: modal for the whole program.
    Window* parent = nullptr;
};

// Alerts shown at once and answered later: the response of the button
// pressed; Escape and closing the alert answer as its last button.
class AlertSheets {
public:
    virtual ~AlertSheets() = default;
    using Completion = std::function<void(int response)>;
    virtual void runSheet(const AlertRequest& request, Completion completion) = 0;
};

} // namespace platform
