#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The streams that programs record from the desktop's sound server: who is
// using a microphone now. Main thread only.
class RecordingStreams {
public:
    // What the server knows of a stream's program; empty when it does not say.
    struct Stream {
        std::optional<int> processId;
        std::string applicationName;
        std::string binary;
        bool operator==(const Stream&) const = default;
    };

    virtual ~RecordingStreams() = default;

    // From now on `changed` runs on the main loop whenever a recording
    // stream comes, goes or changes; a later call replaces it.
    virtual void watch(std::function<void()> changed) = 0;
    // The streams now, in the server's order; none when it cannot be asked.
    virtual std::vector<Stream> list() = 0;
};

} // namespace platform
