#pragma once

#include "bridge/BridgeCall.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <set>
#include <string>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace screen {

// The `video` family, for a video the app has a file id of: info measures it
// on a worker thread; export writes an edited copy into the app's
// `.support/exports/`, sends `export` events with its progress and answers
// the new file's description once it is written. An export renders into a
// file of its own and takes the output's name only when it succeeded.
void handleVideoCall(const bridge::CallPointer& call, host::HTMLExperienceWindowController& controller);

// The file name an export writes: the options' `name`, else the source's
// name without its extension followed by " edited"; every "/" becomes "-",
// and ".mp4" is added unless it ends so in any mix of cases.
std::string exportFileName(const nlohmann::json& options, const std::filesystem::path& source);

// The outputs that exports are writing now. One per environment.
class ExportsInProgress {
public:
    explicit ExportsInProgress(core::Environment&) {}
    static ExportsInProgress& shared();

    // False when the output is being written already.
    bool begin(const std::filesystem::path& output) { return m_outputs.insert(output).second; }
    void end(const std::filesystem::path& output) { m_outputs.erase(output); }
    bool isWriting(const std::filesystem::path& output) const { return m_outputs.contains(output); }

private:
    std::set<std::filesystem::path> m_outputs;
};

} // namespace screen
