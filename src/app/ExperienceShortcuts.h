#pragma once

#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "platform/EventMonitors.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core {
class Environment;
class EventLoop;
} // namespace core

namespace app {

class ShortcutRecording;

// The modifiers a key combination is told by, and those a modifier gesture
// (a double tap or a hold) may be made of; the matcher and the recorder share them.
inline constexpr platform::ModifierFlags kCombinationModifiers { platform::Modifier::Shift, platform::Modifier::Control, platform::Modifier::Alt };
inline constexpr platform::ModifierFlags kGestureModifiers { platform::Modifier::Shift, platform::Modifier::Control, platform::Modifier::Alt,
    platform::Modifier::Function };

// The keyboard triggers of one app: key combinations, double taps of a
// modifier and a modifier held on its own, watched in the program's windows
// and in every other program. Main thread only.
class ExperienceShortcuts {
public:
    struct Keys {
        std::uint16_t keyCode;
        platform::ModifierFlags modifiers;
        bool operator==(const Keys&) const = default;
    };
    struct DoubleTap {
        platform::Modifier modifier;
        bool operator==(const DoubleTap&) const = default;
    };
    struct Hold {
        platform::Modifier modifier;
        bool operator==(const Hold&) const = default;
    };
    using Trigger = std::variant<Keys, DoubleTap, Hold>;

    struct Shortcut {
        Trigger trigger;
        std::optional<std::string> action;
        std::optional<std::string> event;
        // Only on a fired hold: "down", "up" or "cancel".
        std::optional<std::string> phase;
        bool operator==(const Shortcut&) const = default;
    };

    explicit ExperienceShortcuts(core::Environment& environment);
    ~ExperienceShortcuts();
    ExperienceShortcuts(const ExperienceShortcuts&) = delete;
    ExperienceShortcuts& operator=(const ExperienceShortcuts&) = delete;

    // Called on a later turn of the main queue with each fired shortcut.
    std::function<void(const Shortcut&)> onFire;

    // Replaces the shortcuts with those of `items` (a list of item objects)
    // that parse, and watches the keyboard while there is one.
    void installShortcutMonitors(const nlohmann::json& items);
    // Stops watching and forgets every shortcut and gesture under way; a
    // hold that had begun ends without a phase.
    void removeShortcutMonitors();

    const std::vector<Shortcut>& shortcuts() const { return m_shortcuts; }
    size_t monitorCount() const { return m_monitors.size(); }

    // An item {"keys" | "doubleTap" | "hold", "action", "event"} as a
    // shortcut; none when it has neither action nor event, or no trigger.
    static std::optional<Shortcut> parseShortcutItem(const nlohmann::json& item);
    // "cmd", "⌥", "globe"…, compared lower-cased. Every command name is Control.
    static std::optional<platform::Modifier> modifierFromName(std::string_view name);

    static constexpr auto kDoubleTapInterval = std::chrono::milliseconds(400);
    static constexpr auto kHoldDelay = std::chrono::milliseconds(300);

private:
    enum class Path { Local, Global };
    platform::EventMonitors::Disposition keyDown(const platform::MonitoredEvent& event, Path path);
    void modifiersChanged(const platform::MonitoredEvent& event);
    void runHolds(platform::ModifierFlags flags);
    void runDoubleTaps(platform::ModifierFlags flags);
    void holdTimerFired(platform::Modifier modifier);
    void cancelHoldTimer(platform::Modifier modifier);
    void fireHold(platform::Modifier modifier, const char* phase);
    void fire(Shortcut shortcut);
    template<typename Gesture>
    const Shortcut* firstGesture(platform::Modifier modifier) const;
    bool isRecording() const;

    core::EventLoop& m_loop;
    platform::EventMonitors& m_eventMonitors;
    const ShortcutRecording& m_recording;
    std::vector<Shortcut> m_shortcuts;
    std::vector<platform::EventMonitors::Token> m_monitors;
    std::set<platform::Modifier> m_soloDown;
    std::map<platform::Modifier, core::TimePoint> m_lastRelease;
    std::set<platform::Modifier> m_holding;
    std::set<platform::Modifier> m_pressed;
    std::map<platform::Modifier, std::unique_ptr<core::Timer>> m_holdTimers;

    core::WeakPtrFactory<ExperienceShortcuts> m_weakFactory { this };
};

} // namespace app
