#pragma once

#include "platform/KeyGrabs.h"

#include <map>
#include <utility>
#include <vector>

namespace platform::fake {

// Grabs the test presses by hand. While `held` has modifiers, afterRelease
// waits for releaseModifiers().
class FakeKeyGrabs final : public KeyGrabs {
public:
    std::optional<Token> grab(std::uint32_t keysym, ModifierFlags modifiers, std::function<void()> pressed) override
    {
        if (!grabsAllowed)
            return std::nullopt;
        m_grabs[m_nextToken] = { keysym, modifiers, std::move(pressed) };
        ++grabsMade;
        return m_nextToken++;
    }
    void release(Token token) override { m_grabs.erase(token); }
    void afterRelease(ModifierFlags modifiers, std::function<void()> done) override
    {
        if (held.restrictedTo(modifiers).isEmpty())
            done();
        else
            m_waiting.push_back(std::move(done));
    }

    // The person presses the chord: true when a grab took it (no window gets it).
    bool press(std::uint32_t keysym, ModifierFlags modifiers)
    {
        for (auto& [token, grab] : m_grabs) {
            if (grab.keysym == keysym && grab.modifiers == modifiers) {
                auto pressed = grab.pressed;
                pressed();
                return true;
            }
        }
        return false;
    }
    void releaseModifiers()
    {
        held = {};
        auto waiting = std::exchange(m_waiting, {});
        for (auto& done : waiting)
            done();
    }
    bool isGrabbed(std::uint32_t keysym, ModifierFlags modifiers) const
    {
        for (const auto& [token, grab] : m_grabs)
            if (grab.keysym == keysym && grab.modifiers == modifiers)
                return true;
        return false;
    }
    size_t grabCount() const { return m_grabs.size(); }

    bool grabsAllowed = true;
    ModifierFlags held;
    int grabsMade = 0;

private:
    struct Grab {
        std::uint32_t keysym = 0;
        ModifierFlags modifiers;
        std::function<void()> pressed;
    };
    std::map<Token, Grab> m_grabs;
    Token m_nextToken = 1;
    std::vector<std::function<void()>> m_waiting;
};

} // namespace platform::fake
