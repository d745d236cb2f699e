#include "mainwindow/ChatPage.h"

#include "builder/PlanDiagram.h"
#include "core/Identity.h"
#include "core/Resources.h"
#include "core/Template.h"
#include "host/IconSet.h"
#include "mainwindow/PageCalls.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace mainwindow {

const std::vector<std::string>& chatIconNames()
{
    static const std::vector<std::string> names = { "globe", "key-round", "server", "bell", "image", "folder", "clipboard",
        "layers", "app-window", "terminal", "mic", "camera", "monitor", "calendar", "list-checks", "contact", "map-pin", "user",
        "rat", "sparkles", "lightbulb", "cpu", "laptop", "key-round", "blocks", "coins", "sun", "moon", "image", "list",
        "check-check", "arrow-right", "circle-check", "circle-minus", "triangle-alert", "circle-dot", "chevron-left", "puzzle",
        "ellipsis", "rotate-ccw", "undo-2", "plus", "corner-down-left", "info", "pencil", "check", "chevron-down", "x", "brain",
        "message-square", "file-text", "file-pen", "search", "image", "play", "keyboard", "scan-eye", "copy", "wrench",
        "circle-check", "triangle-alert", "chevron-right", "circle-help", "pencil-line", "history", "redo-2", "book-open" };
    return names;
}

std::string_view primitivesStylesheet()
{
    return core::resource("pages/primitives.css").value_or("");
}

std::string fillPageTemplate(std::string_view pageTemplate, bool dark, const std::vector<std::string>& iconNames)
{
    nlohmann::json icons = nlohmann::json::object();
    for (auto& [name, body] : host::IconSet::shared().iconSVG(iconNames))
        icons[name] = body;
    std::string iconJSON = pageJSON(icons).value_or("{}");

    const auto& identity = core::Identity::shared();
    std::string page = core::fillTemplate(pageTemplate, {
        { "brand", identity.appDisplayName() },
        { "scheme", identity.appURLScheme() },
        { "api", identity.bridgeAPIName() },
        { "appearance", dark ? "dark" : "light" },
    });
    // The stylesheet and the icons go in last, so placeholders inside them stay as they are.
    core::replaceAll(page, "/*ZELKAI*/", primitivesStylesheet());
    core::replaceAll(page, "/*ICONS*/", iconJSON);
    return builder::planDiagramScript(std::move(page));
}

std::string chatPageHTML(bool dark)
{
    // The page's own style and script live beside it and go in before the filling.
    std::string page(core::resource("pages/chat.html").value_or(""));
    core::replaceAll(page, "/*CHAT-STYLE*/", core::resource("pages/chat.css").value_or(""));
    core::replaceAll(page, "/*CHAT-SCRIPT*/", core::resource("pages/chat.js").value_or(""));
    return fillPageTemplate(page, dark, chatIconNames());
}

} // namespace mainwindow
