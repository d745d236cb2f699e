#include "builder/ExampleBuilds.h"

#include "builder/DesignDrafts.h"
#include "core/ParseJson.h"
#include "online/RemoteFlags.h"
#include "registry/AccessKinds.h"
#include "registry/HostSupportFolder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace builder {

namespace {

using nlohmann::json;

const std::array<std::string, 4> kStepIcons = { "file-pen", "list", "sparkles", "check" };

// Compact JSON; nothing when a text in it is not UTF-8.
std::optional<std::string> compactJSON(const json& value)
{
    try {
        return value.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::string fencedBlock(std::string_view word, const std::string& body)
{
    return "```" + std::string(word) + "\n" + body + "\n```";
}

std::optional<std::string> planBlock(const std::string& planText)
{
    if (online::RemoteFlags::shared().booleanFlag("plan_diagram") == std::optional<bool>(false))
        return std::nullopt;
    auto plan = core::parseJson(planText);
    if (!plan.has_value() || !plan.value().is_object())
        return std::nullopt;
    auto agreed = plan.value();
    agreed["agreed"] = true;
    auto text = compactJSON(agreed);
    if (!text)
        return std::nullopt;
    return fencedBlock("plan", *text);
}

} // namespace

std::vector<std::string> boldAccessLabels(const std::vector<std::string>& kinds)
{
    std::vector<std::string> labels;
    for (const auto& kind : kinds)
        if (auto label = registry::AccessKinds::label(kind))
            labels.push_back("**" + *label + "**");
    return labels;
}

std::string joinNamesWithAnd(const std::vector<std::string>& names)
{
    if (names.empty())
        return "";
    if (names.size() == 1)
        return names.front();
    std::string joined;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        if (i > 0)
            joined += ", ";
        joined += names[i];
    }
    return joined + " and " + names.back();
}

std::string accessRequestLine(const std::string& kind, const std::map<std::string, std::string>& reasons)
{
    std::string reason;
    if (auto given = reasons.find(kind); given != reasons.end())
        reason = given->second;
    else if (kind == "clipboard")
        reason = "to see what you copy";
    else
        reason = "for it to work";
    return "ACCESS: " + kind + " \u2014 " + reason;
}

std::vector<std::string> accessReasonLines(const std::vector<std::string>& kinds, const std::map<std::string, std::string>& reasons)
{
    std::vector<std::string> lines;
    for (const auto& kind : kinds)
        lines.push_back(accessRequestLine(kind, reasons));
    return lines;
}

IntroductionReplies introductionReplies(const NewAppIntroduction& introduction, const std::optional<std::string>& picture)
{
    auto nameSentence = introduction.named ? "It's called **" + introduction.name + "**"
                                           : "I gave it a temporary name: **" + introduction.name + "**";
    IntroductionReplies replies;
    if (introduction.first)
        replies.introduction = "Hi! Great to meet you. Let's make your first app.\n\n" + nameSentence
            + ". You can see it in the sidebar on the left.";
    else
        replies.introduction = "Let's make it. " + nameSentence + ".";
    if (picture) {
        replies.introduction += " This is what I'm making:\n\n" + *picture;
        replies.pictured = true;
    }
    if (introduction.missingKinds.empty())
        return replies;
    std::string request = replies.pictured ? "" : replies.introduction + " ";
    request += "To build it and make it work, I need your OK for " + joinNamesWithAnd(introduction.missingLabels) + ":\n\n";
    auto lines = accessReasonLines(introduction.missingKinds, introduction.reasons);
    for (size_t i = 0; i < lines.size(); ++i)
        request += (i > 0 ? "\n" : "") + lines[i];
    replies.request = std::move(request);
    return replies;
}

std::optional<std::string> examplePicture(const CatalogItem& item, const std::filesystem::path& appFolder)
{
    if (const auto* example = std::get_if<CatalogExample>(&item.value)) {
        if (example->draft)
            return exampleDraftBlock(*example->draft, example->name, example->access, appFolder);
        if (example->plan)
            return planBlock(*example->plan);
        return std::nullopt;
    }
    const auto& kind = std::get<CatalogKind>(item.value);
    auto draft = ExampleCatalog::shared().kindDraft(kind.id);
    if (!draft)
        return std::nullopt;
    return exampleDraftBlock(*draft, kind.name, {}, appFolder);
}

std::optional<std::string> exampleDraftBlock(const std::string& html, const std::string& title,
    const std::vector<std::string>& needs, const std::filesystem::path& appFolder)
{
    if (!planSettings())
        return std::nullopt;
    if (!registry::writeHostSupportFile(appFolder, "draft.html", html).has_value())
        return std::nullopt;
    auto body = compactJSON(json { { "title", title }, { "agreed", true }, { "needs", needs } });
    return fencedBlock("draft", body.value_or("{}"));
}

std::vector<ScriptedStep> exampleBuildSteps(const std::vector<std::string>& build)
{
    auto texts = build.empty() ? std::vector<std::string> { "Making it" } : build;
    auto n = texts.size();
    auto start = std::chrono::duration_cast<core::Duration>(std::chrono::milliseconds(400));
    // Nanoseconds keep 9/(n+1) s exact enough for any step count.
    auto spacing = core::Duration(static_cast<core::Duration::rep>(9e9 / static_cast<double>(n + 1)));
    std::vector<ScriptedStep> steps;
    for (size_t i = 0; i < n; ++i)
        steps.push_back({ start + spacing * static_cast<core::Duration::rep>(i), rotatingStepIcon(i), texts[i] });
    steps.push_back({ start + spacing * static_cast<core::Duration::rep>(n), "check-check", "Testing it" });
    return steps;
}

const std::string& rotatingStepIcon(size_t index)
{
    return kStepIcons[index % kStepIcons.size()];
}

} // namespace builder
