#include "platform/gtk/GStreamerScreenCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::gtk::DesktopSession;
using platform::gtk::GStreamerScreenCapture;
using Facilities = GStreamerScreenCapture::Facilities;

Facilities found(DesktopSession::Kind session, bool x11Display, bool gstreamer, std::string video, std::string portal)
{
    return { session, x11Display, gstreamer, std::move(video), std::move(portal) };
}

// The refusal names the first thing missing in the session it is given, and
// only what that session's recording uses.
TEST(GStreamerScreenCaptureTest, TheRefusalSaysWhatIsMissingInThisKindOfSession)
{
    constexpr auto X11 = DesktopSession::Kind::X11;
    constexpr auto Wayland = DesktopSession::Kind::Wayland;
    struct Case {
        const char* what;
        Facilities facilities;
        std::optional<std::string> reason;
    };
    for (const auto& c : {
             Case { "X11, all there", found(X11, true, true, "", ""), std::nullopt },
             Case { "X11 never uses the portal's path", found(X11, true, true, "", "pipewiresrc"), std::nullopt },
             Case { "X11 without a display", found(X11, false, false, "", ""), "recording the screen needs an X11 display" },
             Case { "X11 without an encoder", found(X11, true, true, "x264enc", ""),
                 "recording the screen needs GStreamer's x264enc element (in GStreamer's \"ugly\" plugins), which is not installed "
                 "on this computer" },
             Case { "GStreamer did not start", found(X11, true, false, "", ""),
                 "recording the screen needs GStreamer, which did not start on this computer" },
             Case { "Wayland, all there", found(Wayland, true, true, "", ""), std::nullopt },
             Case { "Wayland without PipeWire's element", found(Wayland, true, true, "", "pipewiresrc"),
                 "recording the screen in a Wayland session needs GStreamer's pipewiresrc element (in PipeWire's GStreamer plugin), "
                 "which is not installed on this computer" },
             Case { "Wayland without the crop", found(Wayland, true, true, "", "videocrop"),
                 "recording the screen in a Wayland session needs GStreamer's videocrop element (in GStreamer's \"good\" plugins), "
                 "which is not installed on this computer" },
             Case { "the video path before the portal's", found(Wayland, true, true, "mp4mux", "pipewiresrc"),
                 "recording the screen needs GStreamer's mp4mux element (in GStreamer's \"good\" plugins), which is not installed on "
                 "this computer" },
             Case { "Wayland without XWayland", found(Wayland, false, false, "", ""),
                 "recording the screen in this Wayland session needs XWayland, which is not running" },
         }) {
        EXPECT_EQ(GStreamerScreenCapture::unavailableReason(c.facilities), c.reason) << c.what;
    }
}

} // namespace
