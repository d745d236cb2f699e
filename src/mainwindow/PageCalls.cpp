#include "mainwindow/PageCalls.h"

#include "core/ParseJson.h"
#include "platform/WebView.h"

#include <nlohmann/json.hpp>

namespace mainwindow {

std::optional<std::string> pageJSON(const nlohmann::json& value)
{
    std::string text;
    try {
        text = value.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt; // text that is not UTF-8
    }
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            escaped += "\\u003c";
        else
            escaped += c;
    }
    return escaped;
}

std::optional<std::string> pageCallScript(std::string_view object, std::string_view method, const nlohmann::json& arguments)
{
    if (!arguments.is_array())
        return std::nullopt;
    auto list = pageJSON(arguments);
    if (!list)
        return std::nullopt;
    std::string script;
    script.append(object).append(".").append(method).append("(...").append(*list).append(")");
    return script;
}

void listenToPage(platform::WebView& view, const std::string& name, std::function<void(const nlohmann::json&)> heard)
{
    view.addScriptMessageHandler(name, [heard = std::move(heard)](const platform::ScriptMessage& message, std::unique_ptr<platform::ScriptReply> reply) {
        reply->resolve("null");
        auto body = core::parseJson(message.bodyJSON);
        if (body.has_value())
            heard(body.value());
    });
}

} // namespace mainwindow
