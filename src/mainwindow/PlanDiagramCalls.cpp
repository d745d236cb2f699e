#include "mainwindow/PlanDiagramCalls.h"

#include "host/EditingWebView.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/WebView.h"

#include <nlohmann/json.hpp>

namespace mainwindow {

void callPlanDiagram(std::string_view method, const nlohmann::json& value, PersonalizeWindowController* window)
{
    auto text = pageJSON(value);
    if (!text || !window)
        return;
    std::string script = "window.planDiagram && planDiagram.";
    script.append(method).append("(").append(*text).append(")");
    window->webView().view().evaluateScript(script, nullptr);
}

} // namespace mainwindow
