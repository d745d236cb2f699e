#pragma once

#include "core/NotificationCenter.h"
#include "core/WeakPtr.h"

#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace clipboard {

// Tells the person once, in a clipboard app's window as it shows, that copies
// made in some programs reach the history only later: where the desktop
// lets no program watch its clipboard (a Wayland session whose compositor
// lacks the data-control protocol).
class LateCopiesNotice {
public:
    static constexpr const char* kToldKey = "ClipboardLateCopiesTold";

    explicit LateCopiesNotice(host::HTMLExperienceWindowController& controller);
    ~LateCopiesNotice();
    LateCopiesNotice(const LateCopiesNotice&) = delete;
    LateCopiesNotice& operator=(const LateCopiesNotice&) = delete;

    static std::string sentence();

private:
    void windowDidShow();

    host::HTMLExperienceWindowController& m_controller;
    core::ObserverToken m_observer = 0;
    core::WeakPtrFactory<LateCopiesNotice> m_weakFactory { this };
};

} // namespace clipboard
