#pragma once

#include "core/EventLoop.h"
#include "core/NotificationCenter.h"
#include "core/Timer.h"
#include "host/AppLifecycleObserver.h"
#include "platform/Screen.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace platform {
class AccessibleElement;
}

namespace sys {

// Follows what the person types in other programs for the apps that are on
// and have the `typing` access: every 0.4 s it reads the text field that has
// the keyboard in the program in front, over the accessibility bus, and sends
// the apps the page event `typing` once the field's text has been still for
// 1.2 s, once when the person starts typing again, and when they leave text
// fields. The stillness counts from the bus's news of the field's last change
// when it had one, and the field is read again the moment it is over, so a
// text is told 1.2 s after the last key rather than at a later tick. Main
// thread only.
class TypingWatch final : private host::AppLifecycleObserver {
public:
    static constexpr std::chrono::milliseconds kTick { 400 };
    static constexpr std::chrono::milliseconds kStill { 1200 };
    // The longest text read, in UTF-16 code units.
    static constexpr long kLongest = 20000;

    // The text field the person is in.
    struct Field {
        // The control, as its bus name and path: two fields are the same
        // field when these are equal.
        std::string busName;
        std::string path;
        std::string app; // the program's name, or ""
        std::string bundleId; // its desktop id, or ""
        int pid = 0;
        std::string text;
        // In UTF-16 code units, like the pages' strings.
        long selectionStart = 0;
        long selectionLength = 0;
        // Points from the top-left corner of the primary screen, y down.
        platform::Rect frame;
        // The control itself, to select and edit its text.
        std::shared_ptr<platform::AccessibleElement> element;

        bool sameElement(const Field& other) const { return busName == other.busName && path == other.path; }
    };

    explicit TypingWatch(core::Environment& environment);
    ~TypingWatch() override;
    TypingWatch(const TypingWatch&) = delete;
    TypingWatch& operator=(const TypingWatch&) = delete;

    // The one of the current environment, made on first use.
    static TypingWatch& shared();

    // Runs while some app that is on has the `typing` access and the program
    // may read other programs; stopped, it forgets the field it was in.
    void refreshTypingWatch();
    bool isRunning() const { return m_timer.isValid(); }

    // The text field that has the keyboard in the program in front; none
    // for this program's windows, password fields, controls that take no
    // text and texts over kLongest units.
    std::optional<Field> focusedField();
    // {app, bundleId, text, selection: {start, length}, frame: {x, y, width, height}, field}
    nlohmann::json fieldDetail(const Field& field) const;
    // "<pid>-<hash of the control's bus name and path>".
    static std::string fieldIdentifier(const Field& field);
    // The rectangle (top-left coordinates) measured from the top-left corner
    // of the work area of the screen that shows it, rounded to whole points.
    static nlohmann::json frameOnScreen(const platform::Rect& rect, const std::vector<platform::Screen>& screens);
    // UTF-16 code units in the first `characters` code points of the text.
    static long utf16Length(const std::string& text, long characters = -1);

    // The apps watched for: on, with `typing` access, in the order of the
    // app list; those under a builder test are not told.
    std::vector<host::HTMLExperienceWindowController*> typingTargets() const;
    // The field seen at the latest tick.
    const std::optional<Field>& last() const { return m_last; }

private:
    // focusedField; `keyboardMoving` tells a look that found no program with
    // the keyboard, or one with no control focused (yet).
    std::optional<Field> readFocusedField(bool& keyboardMoving);
    void typingTick();
    // The bus's news that a control's text changed.
    void textChanged(const std::string& busName, const std::string& path);
    // Reads the field again when its text will have been still long enough.
    void armStillTimer();
    void sendTypingEvent(const nlohmann::json& detail);
    void accessibilityGranted(host::HTMLExperienceWindowController&) override;

    core::Environment& m_environment;
    core::Timer m_timer;
    core::Timer m_stillTimer;
    std::optional<Field> m_last;
    std::optional<core::TimePoint> m_changedAt;
    // When the bus last told a change of the field in `last`, since the latest tick.
    std::optional<core::TimePoint> m_heardChangeAt;
    std::optional<std::string> m_sent;
    bool m_inField = false;
    bool m_busyTold = false;
    // The latest tick found the keyboard between programs and was let pass.
    bool m_waitedForKeyboard = false;
    std::vector<core::ObserverToken> m_observers;
};

// Refreshes the typing watcher when the foundations start.
void installTypingWatch();

} // namespace sys
