#pragma once

#include "platform/EventMonitors.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::fake {

class FakeApplication;

// A keyboard driven by the test. A key goes to the program's key window when
// it has one (the desktop then reports it on both paths, as X does) and to
// the program in front otherwise.
class FakeEventMonitors final : public EventMonitors {
public:
    explicit FakeEventMonitors(const FakeApplication& application) : m_application(application) { }

    // Acts like the person: keys by their name in the key-name table, or by
    // a key symbol for keys without a name.
    void pressKey(std::string_view name);
    void releaseKey(std::string_view name);
    void typeKey(std::string_view name);
    void pressKeysym(std::uint32_t keysym);
    void releaseKeysym(std::uint32_t keysym);
    // A modifier key; `second` is the other key of the same modifier (the right one).
    enum class Side { Left, Right };
    void pressModifier(Modifier modifier, Side side = Side::Left);
    void releaseModifier(Modifier modifier, Side side = Side::Left);
    // Caps Lock: a modifier key without a name here.
    void pressCapsLock();
    void releaseCapsLock();

    // The mouse in one of the program's windows (the desktop reports the
    // press on both paths, as X does); answers the event the monitors were handed.
    enum class Button { Left, Right };
    std::shared_ptr<const NativeEvent> pressMouse(Button button, std::uint64_t windowNumber);
    std::shared_ptr<const NativeEvent> dragMouse(std::uint64_t windowNumber);
    // A press in another program's window, as the desktop reports it.
    void pressMouseElsewhere(Button button);

    // The desktop's own report of a key on the global path alone, as it may
    // come after the program's window has handled the key.
    void reportGlobalKeysym(std::uint32_t keysym, bool press);

    bool localEventsAvailable = true;
    bool globalEventsAvailable = true;
    // Key symbols of the key-downs that reached the program's windows (not consumed).
    std::vector<std::uint32_t> keysReachingWindow;

private:
    bool startLocalEvents() override { return localEventsAvailable; }
    bool startGlobalEvents() override { return globalEventsAvailable; }
    bool programHasKeyboard() const override;
    bool pointerInProgramWindow() const override { return m_pointerInWindow; }
    void send(KeyStroke stroke);

    const FakeApplication& m_application;
    bool m_pointerInWindow = false;
};

} // namespace platform::fake
