#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Window;

// The response of an alert's first button; each further button answers one more.
inline constexpr int kAlertFirstButton = 1000;

enum class AlertStyle {
    Warning,
    Informational,
};

// What an alert holds under its texts for the person to fill in: a text box
// of several lines, which takes the focus first, and a field of one line
// below it. Each is shown only when asked for.
struct AlertAccessory {
    bool textBox = false;
    std::optional<std::string> fieldPlaceholder;
    // What the text box and the field hold when the alert opens.
    std::string text;
    std::string fieldText;
    // The field hides what is typed, for a key or a password.
    bool fieldSecret = false;
};

// A question laid over one window.
struct AlertRequest {
    std::string message;
    std::string informative;
    // The first acts; the last is the one that cancels.
    std::vector<std::string> buttons;
    // The first button is drawn as one that destroys something.
    bool destructive = false;
    AlertStyle style = AlertStyle::Warning;
    // Modal for this window and kept above it; none: modal for the whole program.
    Window* parent = nullptr;
    std::optional<AlertAccessory> accessory;
    // What Escape and closing the alert answer; none: the last button.
    std::optional<int> closeResponse;
};

// The button pressed and what the accessory held then ("" for a part it lacks).
struct AlertAnswer {
    int response = kAlertFirstButton;
    std::string text;
    std::string field;
};

// Alerts shown at once and answered later: the response of the button
// pressed; Escape and closing the alert answer its close response.
class AlertSheets {
public:
    virtual ~AlertSheets() = default;
    using Completion = std::function<void(int response)>;
    virtual void runSheet(const AlertRequest& request, Completion completion) = 0;
    // The same for an alert with an accessory, whose typed texts come back with the button.
    using AnswerCompletion = std::function<void(const AlertAnswer& answer)>;
    virtual void runAnswerSheet(const AlertRequest& request, AnswerCompletion completion) = 0;
};

} // namespace platform
