#pragma once

#include "platform/ScreenCapture.h"
#include "platform/gtk/DesktopSession.h"

#include <memory>
#include <string>
#include <vector>

namespace core {
class DispatchQueue;
}

namespace platform::gtk {

class GtkCapturePicker;

// Records the X server's screen through GStreamer: frames read by an
// X11ScreenGrabber (an area of the root window, or one window's frame) into
// an app source, through videoconvert (to I420), videorate and x264enc into
// mp4mux; the sound of the default output's monitor, with the microphone
// mixed in, as AAC. The grabber paints the program's own windows over, where
// they are, in each frame of an area recording, as X hands out no image
// without them.
// Main thread only.
class GStreamerScreenCapture final : public ScreenCapture {
public:
    GStreamerScreenCapture();
    ~GStreamerScreenCapture() override;

    // An X11 display and the elements of the video path; in a Wayland
    // session those of the portal's path too.
    std::optional<std::string> unavailableReason() override;
    // What recording finds here.
    struct Facilities {
        DesktopSession::Kind session = DesktopSession::Kind::X11;
        bool x11Display = false;
        bool gstreamer = false;
        // The first element missing from each path; empty when none is.
        std::string missingVideoElement;
        std::string missingPortalElement;
    };
    // The sentence for the first thing missing, as a person reads it.
    static std::optional<std::string> unavailableReason(const Facilities& found);
    std::unique_ptr<CaptureStream> startCapture(const CaptureSettings& settings) override;
    void presentPicker(const std::vector<CaptureChoice>& choices,
        std::function<void(std::optional<CaptureChoice>)> chosen) override;
    // Through GstDiscoverer, on a worker of its own: it may take up to 5 s.
    void readVideoFile(const std::filesystem::path& file, std::function<void(std::optional<VideoFile>)> done) override;
    // A remux: qtdemux into concat, then h264parse and aacparse into mp4mux.
    // The samples are copied; where a file follows another, the parser puts
    // the stream's headers (SPS and PPS) in front of its first frame.
    void joinFiles(const std::vector<std::filesystem::path>& files, const std::filesystem::path& output,
        std::function<void(const std::optional<std::string>& error)> done) override;
    // Cuts the fragment left half-written, then remuxes as a join of one file.
    void repairFile(const std::filesystem::path& file, const std::filesystem::path& output,
        std::function<void(const std::optional<std::string>& error)> done) override;

    // The setting that keeps the portal's token for the screen the person
    // last shared, from one launch to the next: the portal asks once.
    static constexpr const char* kRestoreTokenKey = "ScreenCastRestoreToken";
    static void keepRestoreToken(const std::string& token);

private:
    class Join;
    // What a join needs to know of its files, read on the worker.
    struct JoinInputs {
        bool sound = true;
        std::optional<std::string> unreadable;
    };
    static std::optional<VideoFile> probe(const std::filesystem::path& file);
    void startJoin(const std::vector<std::filesystem::path>& files, const std::filesystem::path& output, const JoinInputs& inputs,
        std::function<void(const std::optional<std::string>& error)> done);
    void joinEnded(Join* join, const std::optional<std::string>& error);

    std::unique_ptr<GtkCapturePicker> m_picker;
    std::vector<std::unique_ptr<Join>> m_joins;
    // Probes and repairs; destroyed first, so no completion finds this gone.
    std::unique_ptr<core::DispatchQueue> m_probes;
};

} // namespace platform::gtk
