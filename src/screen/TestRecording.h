#pragma once

#include "core/WeakPtr.h"
#include "host/BridgeReply.h"

#include <filesystem>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace screen {

// Answers the `record` calls of an app the builder is testing with made-up
// data, recording nothing: pick and windows answer made-up windows, start
// answers true, and stop answers the test clip in the app's recordings
// folder, written the first time it is asked for.
void recordTestCall(host::HTMLExperienceWindowController& controller, const std::string& op, host::BridgeReply reply);

// Answers a test's stop once the clip is there: its recording with the
// made-up pointer track and clicks, or "couldn't make the test clip" when it
// couldn't be written or the app is gone.
void testClipReady(bool written, const core::WeakPtr<host::HTMLExperienceWindowController>& controller, const host::BridgeReply& reply,
    const std::filesystem::path& clip);

} // namespace screen
