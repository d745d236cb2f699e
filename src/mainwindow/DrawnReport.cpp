#include "mainwindow/DrawnReport.h"

#include "core/Log.h"
#include "platform/WebView.h"

#include <cstdlib>
#include <set>

namespace mainwindow {

void reportDrawnOnce(platform::WebView& view, const std::string& page)
{
    static const bool wanted = std::getenv("ZELKAI_REPORT_DRAWN") != nullptr;
    static std::set<std::string> reported;
    if (!wanted || !reported.insert(page).second)
        return;
    view.callAsyncFunction("await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return true;", "{}",
        [page](const core::Result<std::string>& result) {
            if (result.has_value())
                core::logLine("ZelkAI: " + page + " page drawn");
            else
                core::logLine("ZelkAI: the " + page + " page's frames were not told: " + result.error().message());
        });
}

} // namespace mainwindow
