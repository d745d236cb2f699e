#pragma once

#include "platform/WebView.h"

#include <functional>
#include <string>
#include <vector>

namespace host {
class HTMLExperienceWindowController;
class ZelkWebView;
} // namespace host

namespace media {

using platform::CaptureRequest;

// The kinds a capture request asks for, in the order they are checked: the
// camera, the microphone, or both when it names neither alone.
std::vector<std::string> captureKinds(const CaptureRequest& request);

// "getUserMedia camera + microphone: refused in a test (no microphone or camera in tests)".
std::string captureTestLine(const std::vector<std::string>& kinds);

// Decides, once, a page's request to capture: denied in a builder's test,
// for a page that is not the app's own, or when a switch is off; otherwise
// the computer's permission of each kind in turn, and granted only when all
// are, while the view still shows the app's page.
void decideCapture(host::HTMLExperienceWindowController& controller, host::ZelkWebView& view, const CaptureRequest& request,
    std::function<void(bool grant)> answer);

// Hands the app views' capture requests to decideCapture.
void installCaptureDecisions();

} // namespace media
