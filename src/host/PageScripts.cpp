#include "host/PageScripts.h"

#include "core/Identity.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "core/Template.h"
#include "core/Uuid.h"

#include <nlohmann/json.hpp>

namespace host {

namespace {

constexpr std::string_view kKeyMarker = "/*PAGE_KEY*/null";

std::string resourceText(std::string_view path)
{
    auto text = core::resource(path);
    if (!text) {
        core::logLine("ZelkAI: missing page script " + std::string(path));
        return {};
    }
    return std::string(*text);
}

// The key enters the script as a JSON string in place of its marker.
std::string withPageKey(std::string script, std::string_view pageKey)
{
    auto position = script.find(kKeyMarker);
    if (position != std::string::npos)
        script.replace(position, kKeyMarker.size(), nlohmann::json(std::string(pageKey)).dump());
    return script;
}

std::string jsonText(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::string newPageKey()
{
    unsigned char bytes[32];
    if (!core::randomBytes(bytes, sizeof bytes)) {
        core::logLine("ZelkAI: no random bytes for a page key");
        return {};
    }
    static const char digits[] = "0123456789abcdef";
    std::string key;
    key.reserve(sizeof bytes * 2);
    for (unsigned char byte : bytes) {
        key += digits[byte >> 4];
        key += digits[byte & 0xf];
    }
    return key;
}

std::string storageLockScript()
{
    static const std::string script = resourceText("scripts/storage-lock.js");
    const auto& identity = core::Identity::shared();
    return core::fillTemplate(script, {
        { "brand", jsonText(identity.appDisplayName()) },
        { "api", jsonText(identity.bridgeAPIName()) },
    });
}

std::string iconScript(std::string_view pageKey)
{
    static const std::string script = resourceText("scripts/icon.js");
    return withPageKey(script, pageKey);
}

std::string bridgeScript(std::string_view pageKey)
{
    static const std::string script = resourceText("scripts/page-api.js");
    return withPageKey(script, pageKey);
}

std::string pageEventScript(const std::string& name)
{
    return "window.dispatchEvent(new CustomEvent(" + jsonText("zelk:" + name) + ", {detail: null}))";
}

std::string pageEventScript(const std::string& name, const nlohmann::json& detail)
{
    std::string detailText;
    try {
        // Written as it is, not copied into a list first: an "open" detail can be large.
        detailText = "[" + detail.dump() + "][0]";
    } catch (const nlohmann::json::exception&) {
        detailText = "null";
    }
    return "window.dispatchEvent(new CustomEvent(" + jsonText("zelk:" + name) + ", {detail: " + detailText + "}))";
}

std::string tokensScript(const std::string& css)
{
    return "window.__zelkSetTokens && window.__zelkSetTokens(" + nlohmann::json::array({ css }).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "[0])";
}

} // namespace host
