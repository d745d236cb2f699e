#pragma once

#include "platform/OtherWindows.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::fake {

// The desktop's windows as the test sets them. An activated window gets the
// keyboard at once unless `focusFollows` is off.
class FakeOtherWindows final : public OtherWindows {
public:
    FakeOtherWindows() = default;
    explicit FakeOtherWindows(std::function<int()> front) : frontProcess(std::move(front)) { }

    std::uint64_t activeWindow() const override { return active; }
    void activateWindow(std::uint64_t window) override
    {
        activated.push_back(window);
        if (focusFollows)
            active = window;
    }
    PasteKeys pasteKeysOf(std::uint64_t window) const override
    {
        auto terminal = terminals.find(window);
        return terminal == terminals.end() ? PasteKeys::ControlV : terminal->second;
    }
    bool pressPasteKeys(PasteKeys keys) override
    {
        if (!keysAllowed)
            return false;
        pasteKeysInto.push_back(active);
        pastedWith.push_back(keys);
        return true;
    }
    // At once, each piece while `frontProcess` names the process.
    void typePieces(int processId, std::vector<std::string> pieces, std::chrono::milliseconds, std::function<void(Typed)> done) override
    {
        auto inFront = [&] { return frontProcess && frontProcess() == processId; };
        if (pieces.empty()) {
            done(!inFront() ? Typed::NotInFront : keys(std::nullopt) ? Typed::All : Typed::Refused);
            return;
        }
        for (const auto& piece : pieces) {
            if (!inFront()) {
                done(Typed::NotInFront);
                return;
            }
            if (!keys(piece)) {
                done(Typed::Refused);
                return;
            }
        }
        done(Typed::All);
    }
    std::vector<DesktopWindow> windowList() const override { return windows; }
    std::vector<DesktopWindow> managedWindows() const override { return managed; }
    void moveWindow(std::uint64_t window, Rect frame) override
    {
        moved.push_back({ window, frame });
        for (auto& listed : managed)
            if (listed.id == window)
                listed.frame = frame;
    }

    // The windows on screen, front to back.
    std::vector<DesktopWindow> windows;
    // Every managed window, front to back; a moved one takes its new frame.
    std::vector<DesktopWindow> managed;
    std::vector<std::pair<std::uint64_t, Rect>> moved;
    std::uint64_t active = 0;
    bool focusFollows = true;
    bool keysAllowed = true;
    std::vector<std::uint64_t> activated;
    // The window that had the keyboard at each press of the paste keys, and the keys.
    std::vector<std::uint64_t> pasteKeysInto;
    std::vector<PasteKeys> pastedWith;
    // The terminals among the windows, with their paste keys.
    std::map<std::uint64_t, PasteKeys> terminals;
    // What was typed, in order: each text, or none for a BackSpace.
    std::vector<std::optional<std::string>> typed;
    // Called after each; acts like the program that gets the keys.
    std::function<void(const std::optional<std::string>&)> onKeys;
    // The process of the program in front, another than this one; 0 for none.
    std::function<int()> frontProcess;

private:
    bool keys(const std::optional<std::string>& text)
    {
        if (!keysAllowed)
            return false;
        typed.push_back(text);
        if (onKeys)
            onKeys(text);
        return true;
    }
};

} // namespace platform::fake
