#pragma once

#include "core/WeakPtr.h"
#include "host/BridgeReply.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace platform {
struct CaptureChoice;
}

namespace screen {

struct ShareableContent;

// record.pick(): the person chooses a window or a display in the capture
// facility's picker, and the page gets {kind: "window", id, title, app},
// {kind: "display", id, title} or null. One pick waits at a time in the
// whole program: a new one answers the waiting one null. Main thread only.
class RecordPicker {
public:
    explicit RecordPicker(core::Environment& environment);
    static RecordPicker& shared();

    void pick(const host::HTMLExperienceWindowController& controller, host::BridgeReply reply);
    bool isWaiting() const { return static_cast<bool>(m_pending); }

private:
    void finishPick(const std::optional<platform::CaptureChoice>& choice);

    core::Environment& m_environment;
    host::BridgeReply m_pending;
    unsigned m_presented = 0;
    core::WeakPtrFactory<RecordPicker> m_weakFactory { this };
};

// record.windows(): the windows on screen an app may record, front to back,
// as {id, app, title, x, y, width, height}: ordinary windows wider than 40
// points, never the app's own.
nlohmann::json recordableWindows(const ShareableContent& content, const host::HTMLExperienceWindowController& controller);

} // namespace screen
