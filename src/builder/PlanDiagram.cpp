#include "builder/PlanDiagram.h"

#include "builder/DesignDrafts.h"
#include "builder/DraftPictures.h"
#include "builder/PageShot.h"
#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/Resources.h"
#include "core/Template.h"
#include "host/IconSet.h"
#include "online/RemoteFlags.h"
#include "platform/Application.h"
#include "platform/FilePanels.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/SoundPlayer.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace builder {

namespace {

constexpr size_t kMaxIcons = 40;
constexpr size_t kMaxAppsOrServices = 20;
// Programs named in a plan show their own icon at this size.
constexpr int kAppIconPoints = 48;
constexpr size_t kMaxNameLength = 40;

// JSON text that may stand inside a <script> element; nothing for text that
// is not UTF-8.
std::optional<std::string> scriptJSON(const nlohmann::json& value)
{
    std::string text;
    try {
        text = value.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text)
        escaped += c == '<' ? std::string("\\u003c") : std::string(1, c);
    return escaped;
}

std::string resourceText(std::string_view path)
{
    return std::string(core::resource(path).value_or(""));
}

void replaceFirst(std::string& text, std::string_view marker, std::string_view replacement)
{
    auto at = text.find(marker);
    if (at != std::string::npos)
        text.replace(at, marker.size(), replacement);
}

// The first `limit` strings of the body's list, each cut to 40 characters;
// empty when the member is missing or no list of strings.
std::vector<std::string> namesOf(const nlohmann::json& body, const char* key, size_t limit)
{
    std::vector<std::string> names;
    auto it = body.is_object() ? body.find(key) : body.end();
    if (!body.is_object() || it == body.end() || !it->is_array())
        return names;
    for (const auto& item : *it) {
        if (!item.is_string())
            return {};
    }
    for (const auto& item : *it) {
        if (names.size() == limit)
            break;
        names.push_back(registry::UnicodeText::prefix(item.get<std::string>(), kMaxNameLength));
    }
    return names;
}

std::string stringOr(const nlohmann::json& body, const char* key, std::string fallback)
{
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

void answerCaptured(const PlanAnswerTarget& answer, const char* how)
{
    if (auto* page = answer.get())
        page->callPlanDiagram("captured", { { "how", how } });
}

// The save panel's answer: the PNG written where the person chose. A
// cancelled panel or a failed write answers nothing.
void saveDiagramPNG(const std::vector<std::filesystem::path>& chosen, const std::string& png, const PlanAnswerTarget& answer)
{
    if (chosen.empty())
        return;
    if (core::writeFileAtomically(chosen.front(), png).has_value())
        answerCaptured(answer, "save");
}

} // namespace

bool planDiagramsOn()
{
    return online::RemoteFlags::shared().booleanFlag("plan_diagram") != std::optional<bool>(false);
}

bool planOnlyRule(bool newApp, const std::vector<std::string>& earlierReplies)
{
    if (!newApp || !planDiagramsOn())
        return false;
    for (const auto& reply : earlierReplies)
        if (reply.find("```plan") != std::string::npos || reply.find("```draft") != std::string::npos)
            return false;
    return true;
}

nlohmann::json planDiagramConfig(const nlohmann::json& manifest)
{
    if (!planDiagramsOn() || !manifest.is_object())
        return nullptr;
    auto it = manifest.find("plan");
    return it != manifest.end() ? *it : nlohmann::json(nullptr);
}

const std::vector<std::string>& planPageIconNames()
{
    static const std::vector<std::string> names = { "phone-off", "audio-lines", "git-branch", "notebook-pen", "mail", "send", "bell",
        "clock", "calendar", "file-text", "folder", "globe", "message-square", "image", "camera", "mic", "sparkles", "database", "table",
        "list-checks", "search", "download", "upload", "copy", "clipboard", "monitor", "app-window", "circle-dot", "check", "x" };
    return names;
}

std::string planDiagramScript(std::string page)
{
    if (!planDiagramsOn()) {
        replaceFirst(page, "<!--PLAN-->", "");
        return page;
    }
    nlohmann::json icons = nlohmann::json::object();
    for (auto& [name, body] : host::IconSet::shared().iconSVG(planPageIconNames()))
        icons[name] = body;
    std::string iconJSON = scriptJSON(icons).value_or("{}");

    const auto& identity = core::Identity::shared();
    std::string script = core::fillTemplate(resourceText("pages/plan-diagram.js"), {
        { "brand", identity.appDisplayName() },
        { "scheme", identity.appURLScheme() },
        { "api", identity.bridgeAPIName() },
    });
    replaceFirst(script, "/*PRELOAD*/{}", iconJSON);
    std::string block = "<style>" + resourceText("pages/plan-diagram.css") + "</style><script>" + resourceText("plans/dagre.min.js")
        + "</script><script>" + script + "</script>";
    replaceFirst(page, "<!--PLAN-->", block);
    return page;
}

namespace {

struct InstalledServiceIcons {
    explicit InstalledServiceIcons(core::Environment&) { }
    std::unique_ptr<PlanServiceIcons> icons = std::make_unique<PlanServiceIcons>();
};

} // namespace

PlanServiceIcons& PlanServiceIcons::shared()
{
    return *core::env().shared<InstalledServiceIcons>().icons;
}

void PlanServiceIcons::install(std::unique_ptr<PlanServiceIcons> icons)
{
    core::env().shared<InstalledServiceIcons>().icons = std::move(icons);
}

nlohmann::json planIconsAnswer(const nlohmann::json& body, const PlanDiagramPage* page)
{
    nlohmann::json icons = nlohmann::json::object();
    for (auto& [name, svg] : host::IconSet::shared().iconSVG(namesOf(body, "icons", kMaxIcons)))
        icons[name] = svg;
    nlohmann::json apps = nlohmann::json::object();
    for (const auto& id : namesOf(body, "apps", kMaxAppsOrServices)) {
        auto icon = page ? page->programIcon(id, kAppIconPoints) : std::nullopt;
        apps[id] = icon ? nlohmann::json(*icon) : nlohmann::json(nullptr);
    }
    nlohmann::json services = nlohmann::json::object();
    auto& serviceIcons = PlanServiceIcons::shared();
    for (const auto& name : namesOf(body, "services", kMaxAppsOrServices)) {
        auto icon = serviceIcons.serviceIcon(name);
        services[name] = icon ? nlohmann::json(*icon) : nlohmann::json(nullptr);
    }
    return { { "icons", icons }, { "apps", apps }, { "services", services } };
}

bool handlePlanMessage(std::string_view action, const nlohmann::json& body, PlanAnswerTarget answer)
{
    if (action == "planCapture") {
        capturePlan(body, std::move(answer));
        return true;
    }
    if (action == "planDraft") {
        auto piece = body.is_object() ? stringOr(body, "piece", "") : std::string();
        auto version = body.is_object() ? stringOr(body, "version", "") : std::string();
        sendDraftPicture(draftFolder(piece), version, piece, version, std::move(answer));
        return true;
    }
    if (action == "planIcons") {
        auto icons = planIconsAnswer(body, answer.get());
        if (auto* page = answer.get())
            page->callPlanDiagram("icons", icons);
        return true;
    }
    return false;
}

std::string planShotHTML(std::string_view html)
{
    std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><style>";
    page += resourceText("pages/primitives.css");
    page += "</style><style>";
    page += resourceText("pages/plan-diagram.css");
    page += "</style><style>html, body { margin: 0; background: var(--surface); }</style></head><body>";
    page += html;
    page += "</body></html>";
    return page;
}

std::string diagramFileName(std::string_view title)
{
    std::string name(title);
    for (auto& c : name)
        if (c == '/')
            c = '-';
    return name + " diagram.png";
}

void capturePlan(const nlohmann::json& body, PlanAnswerTarget answer)
{
    if (!body.is_object() || !body.contains("html") || !body["html"].is_string())
        return;
    auto how = stringOr(body, "how", "copy");
    auto title = stringOr(body, "title", "Plan");
    PageShot::startPlan(planShotHTML(body["html"].get<std::string>()),
        [how, title, answer = std::move(answer)](std::optional<std::string> png, double, double) {
            writeDiagramPNG(png, how, title, answer);
        });
}

void writeDiagramPNG(const std::optional<std::string>& png, const std::string& how, const std::string& title, PlanAnswerTarget answer)
{
    auto& platform = core::env().platform();
    if (!png || png->empty()) {
        platform.soundPlayer().beep();
        return;
    }
    if (how != "save") {
        // The picture replaces all that was on the clipboard.
        platform.pasteboard().writeImage(*png);
        answerCaptured(answer, "copy");
        return;
    }
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelKind::Save;
    request.mimeTypes = { "image/png" };
    request.suggestedName = diagramFileName(title);
    // Modal for the window that has the keyboard; on its own without one.
    request.parent = platform.application().keyWindow();
    platform.filePanels().runPanel(request, [png = *png, answer = std::move(answer)](std::vector<std::filesystem::path> chosen) {
        saveDiagramPNG(chosen, png, answer);
    });
}

} // namespace builder
