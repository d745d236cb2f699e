#pragma once

#include "core/ManualEventLoop.h"
#include "platform/KeyNames.h"
#include "platform/fake/FakeEventMonitors.h"

#include <X11/keysym.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test {

// Plays a person at the keyboard, in virtual time: "+ctrl" presses and "-ctrl"
// releases a modifier (ctrl, rctrl, shift, alt, fn, caps), "+k" and "-k" a key
// of the key-name table ("+f13" is a key without a name), "~300" lets 300 ms
// pass. Posted work runs after each step.
inline void playKeys(platform::fake::FakeEventMonitors& keyboard, core::ManualEventLoop& loop, const std::string& script)
{
    using platform::Modifier;
    using Side = platform::fake::FakeEventMonitors::Side;
    std::istringstream steps(script);
    std::string step;
    while (steps >> step) {
        char kind = step[0];
        std::string name = step.substr(1);
        if (kind == '~') {
            loop.advanceBy(std::chrono::milliseconds(std::stoi(name)));
            continue;
        }
        if (kind != '+' && kind != '-')
            throw std::invalid_argument("bad step " + step);
        bool press = kind == '+';
        auto modifier = [&](Modifier m, Side side = Side::Left) {
            press ? keyboard.pressModifier(m, side) : keyboard.releaseModifier(m, side);
        };
        if (name == "ctrl")
            modifier(Modifier::Control);
        else if (name == "rctrl")
            modifier(Modifier::Control, Side::Right);
        else if (name == "shift")
            modifier(Modifier::Shift);
        else if (name == "alt")
            modifier(Modifier::Alt);
        else if (name == "fn")
            modifier(Modifier::Function);
        else if (name == "caps")
            press ? keyboard.pressCapsLock() : keyboard.releaseCapsLock();
        else if (name == "f13")
            press ? keyboard.pressKeysym(XK_F13) : keyboard.releaseKeysym(XK_F13);
        else if (platform::keyCodeNamed(name))
            press ? keyboard.pressKey(name) : keyboard.releaseKey(name);
        else
            throw std::invalid_argument("no key named " + name);
        loop.runUntilIdle();
    }
}

} // namespace test
