#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace core {
class Environment;
}

namespace mainwindow {

// The keyboard recorder of the app Settings tab, kept above the main window:
// it captures one gesture as a shortcut text and knows which texts it refuses.
class ShortcutRecorders {
public:
    class Recording {
    public:
        virtual ~Recording() = default;
        // Cancels, unless the recording has finished already.
        virtual void stop() = 0;
    };
    // The recorded text, or none when the recording was cancelled.
    using Done = std::function<void(const std::optional<std::string>& text)>;

    virtual ~ShortcutRecorders() = default;
    virtual std::unique_ptr<Recording> startRecording(Done done) = 0;
    // Why a recorded text can't be used at all ("unknown", a Shift gesture), or none.
    virtual std::optional<std::string> refusal(const std::string& text) const = 0;
};

// Where the main window finds the recorder; empty until the app layer installs one.
struct ShortcutRecorderSlot {
    explicit ShortcutRecorderSlot(core::Environment&) { }
    std::unique_ptr<ShortcutRecorders> recorders;
};

} // namespace mainwindow
