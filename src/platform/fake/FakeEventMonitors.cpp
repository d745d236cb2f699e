#include "platform/fake/FakeEventMonitors.h"

#include "platform/KeyNames.h"
#include "platform/fake/FakePlatform.h"

#include <X11/keysym.h>

namespace platform::fake {

namespace {

std::uint32_t keysymNamed(std::string_view name)
{
    auto code = keyCodeNamed(name);
    return code ? keysymForCode(*code).value_or(0) : 0;
}

// Hardware keys of the fake keyboard: a key's symbol, or for a modifier key
// one of these.
std::uint32_t modifierKeycode(Modifier modifier, FakeEventMonitors::Side side)
{
    std::uint32_t base = 0;
    switch (modifier) {
    case Modifier::Shift: base = XK_Shift_L; break;
    case Modifier::Control: base = XK_Control_L; break;
    case Modifier::Alt: base = XK_Alt_L; break;
    case Modifier::Function: base = 0x1008FFFE; break;
    }
    return side == FakeEventMonitors::Side::Left ? base : base + 1;
}

} // namespace

bool FakeEventMonitors::programHasKeyboard() const
{
    return m_application.keyWindow() != nullptr;
}

void FakeEventMonitors::send(KeyStroke stroke)
{
    if (auto* window = m_application.keyWindow()) {
        stroke.source = KeyStroke::Source::Local;
        stroke.windowNumber = window->windowNumber();
        bool consumed = deliver(stroke) == Disposition::Consume;
        if (!consumed && stroke.press && !stroke.isModifierKey)
            keysReachingWindow.push_back(stroke.keysym);
    }
    stroke.source = KeyStroke::Source::Global;
    stroke.windowNumber = 0;
    deliver(stroke);
}

std::shared_ptr<const NativeEvent> FakeEventMonitors::pressMouse(Button button, std::uint64_t windowNumber)
{
    auto type = button == Button::Left ? MonitoredEventType::LeftMouseDown : MonitoredEventType::RightMouseDown;
    auto native = std::make_shared<const NativeEvent>();
    deliver(MouseStroke { type, windowNumber, native });
    m_pointerInWindow = true;
    deliver(MouseStroke { type, 0, nullptr, KeyStroke::Source::Global });
    m_pointerInWindow = false;
    return native;
}

void FakeEventMonitors::pressMouseElsewhere(Button button)
{
    deliver(MouseStroke { button == Button::Left ? MonitoredEventType::LeftMouseDown : MonitoredEventType::RightMouseDown, 0,
        nullptr, KeyStroke::Source::Global });
}

std::shared_ptr<const NativeEvent> FakeEventMonitors::dragMouse(std::uint64_t windowNumber)
{
    auto native = std::make_shared<const NativeEvent>();
    deliver(MouseStroke { MonitoredEventType::LeftMouseDragged, windowNumber, native });
    return native;
}

void FakeEventMonitors::reportGlobalKeysym(std::uint32_t keysym, bool press)
{
    deliver({ .source = KeyStroke::Source::Global, .keycode = keysym, .press = press, .keysym = keysym });
}

void FakeEventMonitors::pressKey(std::string_view name)
{
    pressKeysym(keysymNamed(name));
}

void FakeEventMonitors::releaseKey(std::string_view name)
{
    releaseKeysym(keysymNamed(name));
}

void FakeEventMonitors::typeKey(std::string_view name)
{
    pressKey(name);
    releaseKey(name);
}

void FakeEventMonitors::pressKeysym(std::uint32_t keysym)
{
    send({ .keycode = keysym, .press = true, .keysym = keysym });
}

void FakeEventMonitors::releaseKeysym(std::uint32_t keysym)
{
    send({ .keycode = keysym, .press = false, .keysym = keysym });
}

void FakeEventMonitors::pressModifier(Modifier modifier, Side side)
{
    auto keycode = modifierKeycode(modifier, side);
    send({ .keycode = keycode, .press = true, .keysym = keycode, .isModifierKey = true, .modifier = modifier });
}

void FakeEventMonitors::releaseModifier(Modifier modifier, Side side)
{
    auto keycode = modifierKeycode(modifier, side);
    send({ .keycode = keycode, .press = false, .keysym = keycode, .isModifierKey = true, .modifier = modifier });
}

void FakeEventMonitors::pressCapsLock()
{
    send({ .keycode = XK_Caps_Lock, .press = true, .keysym = XK_Caps_Lock, .isModifierKey = true });
}

void FakeEventMonitors::releaseCapsLock()
{
    send({ .keycode = XK_Caps_Lock, .press = false, .keysym = XK_Caps_Lock, .isModifierKey = true });
}

} // namespace platform::fake
