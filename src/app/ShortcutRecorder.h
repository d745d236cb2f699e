#pragma once

#include "core/EventLoop.h"
#include "core/WeakPtr.h"
#include "platform/EventMonitors.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace app {

// Whether a shortcut is being recorded, for the whole program: every app's
// triggers read it, so that the keys of a recording start nothing.
class ShortcutRecording {
public:
    explicit ShortcutRecording(core::Environment&) { }
    bool isRecordingShortcut() const { return m_recording; }

private:
    friend class ShortcutRecorder;
    bool m_recording = false;
};

// Captures one shortcut from the keyboard: a key with its modifiers (keys of
// the program's own windows), a modifier held alone for 0.6 s or a modifier
// tapped twice, and hands its shortcut text to `done` once. Escape cancels.
// Main thread only.
class ShortcutRecorder {
public:
    // The recorded text, or none when the recording was cancelled.
    using Done = std::function<void(const std::optional<std::string>& text)>;

    ~ShortcutRecorder();
    ShortcutRecorder(const ShortcutRecorder&) = delete;
    ShortcutRecorder& operator=(const ShortcutRecorder&) = delete;

    static std::unique_ptr<ShortcutRecorder> startShortcutRecorder(core::Environment& environment, Done done);
    // Cancels: `done` gets nothing, unless the recording already finished.
    void stopShortcutRecorder();
    // Ends the recording with `text`; only the first call does anything.
    void finishRecording(const std::optional<std::string>& text);

    bool isRecording() const { return !m_monitors.empty(); }

    static constexpr auto kHoldTime = std::chrono::milliseconds(600);
    static constexpr auto kDoubleTapInterval = std::chrono::milliseconds(400);

private:
    ShortcutRecorder(core::Environment& environment, Done done);
    platform::EventMonitors::Disposition keyDown(const platform::MonitoredEvent& event);
    void modifiersChanged(const platform::MonitoredEvent& event);
    void soloModifierReleased(platform::Modifier modifier);

    struct Tap {
        platform::Modifier modifier;
        core::TimePoint at;
    };

    core::EventLoop& m_loop;
    platform::EventMonitors& m_eventMonitors;
    ShortcutRecording& m_recording;
    std::vector<platform::EventMonitors::Token> m_monitors;
    Done m_done;
    std::optional<Tap> m_lastTap;
    std::optional<platform::Modifier> m_soloDown;
    core::TimePoint m_soloSince;

    core::WeakPtrFactory<ShortcutRecorder> m_weakFactory { this };
};

} // namespace app
