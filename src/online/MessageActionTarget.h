#pragma once

#include <optional>
#include <string>

namespace online {

// Where the buttons of the maker's messages reach the main window; the main
// window implements it and is told to the messages while it exists.
class MessageActionTarget {
public:
    virtual ~MessageActionTarget() = default;

    // Shows the main window, made on first use, in front.
    virtual void showMainWindow() = 0;
    // A build is working, an agent runs or a ready-made build is going on.
    virtual bool builderBusy() const = 0;
    virtual void showNewAppView() = 0;
    // Shows the main window and, when the builder is idle, the new-app view
    // with that catalog example picked; whether it did.
    virtual bool suggestExample(const std::optional<std::string>& exampleId) = 0;
    // Shows the main window with the text in the chat's field, for that app
    // when the builder is idle.
    virtual void openChatWithText(const std::string& text, const std::string& appId) = 0;
};

} // namespace online
