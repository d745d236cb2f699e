#pragma once

#include <string>

namespace platform {
class WebView;
}

namespace mainwindow {

// When ZELKAI_REPORT_DRAWN is set, a page that has loaded is asked for its
// next two frames, then "ZelkAI: <page> page drawn" goes to the log: how a
// start is timed from outside. Once per page name and run; nothing otherwise.
void reportDrawnOnce(platform::WebView& view, const std::string& page);

} // namespace mainwindow
