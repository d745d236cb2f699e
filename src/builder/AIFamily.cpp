#include "builder/AIFamily.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeCall.h"
#include "bridge/BridgeDispatcher.h"
#include "builder/AIPictures.h"
#include "builder/AIUsageNotices.h"
#include "builder/AppAIEngines.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/Uuid.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace builder {

namespace {

using Controller = host::HTMLExperienceWindowController;

constexpr const char* kAccessSentence = "AI is off for this app: ask with `ACCESS: ai — why`";
constexpr const char* kPromptSentence = "ai(prompt): the prompt is text";
constexpr const char* kModelSentence = "ai: model is a Claude model: \"opus\", \"sonnet\", \"haiku\" or a full name";
constexpr const char* kImagesSentence = "ai: each image is a path in this app's folder (a screenshot's src), a file id or a data: URL";
constexpr const char* kNotJSONSentence = "the AI's answer wasn't JSON: ";
constexpr std::size_t kLoggedAnswer = 80; // characters
constexpr std::size_t kQuotedAnswer = 200; // characters

constexpr std::array<const char*, 5> kEfforts = { "low", "medium", "high", "xhigh", "max" };

// 2 to 60 of a-z, 0-9, ".", "-", "[" and "]". A leading "-" would read as an
// option on a command line, so it is no model name either.
bool isModelName(const std::string& name)
{
    if (name.size() < 2 || name.size() > 60 || name.front() == '-')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '[' || c == ']';
    });
}

bool isJSONMode(const nlohmann::json& args)
{
    auto found = args.find("json");
    return found != args.end() && !found->is_null() && !(found->is_boolean() && !found->get<bool>());
}

std::optional<std::string> compactJSON(const nlohmann::json& value)
{
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // text that is not UTF-8
    }
}

std::string noEngineSentence()
{
    return "This app needs AI that this computer can't run on its own: get a " + core::Identity::shared().appDisplayName()
        + " plan (Account › Usage), or install Claude Code";
}

std::string secondsText(double seconds)
{
    std::array<char, 32> text {};
    std::snprintf(text.data(), text.size(), "%.1f", seconds);
    return text.data();
}

} // namespace

AIFamily::AIFamily(core::Environment& environment)
    : m_environment(environment)
    , m_asker([](AppAI::Question question, AppAI::Completion completion) {
        AppAIEngines::shared().askAI(std::move(question), std::move(completion));
    })
{
}

AIFamily& AIFamily::shared()
{
    return core::env().shared<AIFamily>();
}

void AIFamily::handleAICall(Controller& app, const nlohmann::json& args, host::BridgeReply reply)
{
    auto refuse = [&reply](const std::string& sentence) { reply(nullptr, &sentence); };
    if (!app.hasAccess("ai"))
        return refuse(kAccessSentence);
    auto prompt = bridge::stringArgument(args, "prompt");
    if (!prompt || prompt->empty())
        return refuse(kPromptSentence);

    AppAI::Question question;
    question.prompt = *prompt;
    question.best = bridge::stringArgument(args, "quality") == "best";
    bool jsonMode = isJSONMode(args);
    if (jsonMode) {
        question.prompt += kJSONInstruction;
        if (const auto& shape = args.at("json"); shape.is_object())
            if (auto text = compactJSON(shape))
                question.prompt += " Its shape: " + *text;
    }
    if (auto model = bridge::stringArgument(args, "model"); model && isModelName(*model))
        question.model = *model;
    if (auto effort = bridge::stringArgument(args, "effort");
        effort && std::find(kEfforts.begin(), kEfforts.end(), *effort) != kEfforts.end())
        question.effort = *effort;
    if (args.contains("model") && !question.model)
        return refuse(kModelSentence);

    if (auto images = args.find("images"); images != args.end() && images->is_array()) {
        FileIdPaths fileIdPaths;
        if (m_fileIdLookup)
            fileIdPaths = [this, appId = app.appId()](const std::string& id) { return m_fileIdLookup(appId, id); };
        auto count = std::min<std::size_t>(images->size(), kMostPictures);
        for (std::size_t index = 0; index < count; ++index) {
            const auto& source = (*images)[index];
            auto picture = source.is_string() ? loadAIImages(source.get<std::string>(), app.folder(), fileIdPaths) : std::nullopt;
            if (!picture)
                return refuse(kImagesSentence);
            question.images.push_back(std::move(*picture));
        }
    }

    auto start = m_environment.loop().now();
    auto& engines = AppAIEngines::shared();
    host::AppNames names(app.appId(), app.folder());
    auto appEngine = [&] {
        return names.appAIEngine(engines.availableAIEngines(), [&engines](bool strong) { return engines.autoAIEngine(strong); });
    };
    auto engine = appEngine();
    if (!engine)
        return refuse(noEngineSentence());
    if (*engine == AppAI::kMacEngine && names.manifestWantsStrongAI()
        && !host::ExperienceSettings(app.appId()).appSetting(host::ExperienceSettings::kAIEngine))
        return refuse(noEngineSentence());

    question.system = bridge::stringArgument(args, "system");
    if (auto key = host::ExperienceSettings(app.appId()).appUsageKey())
        question.source = "app:" + *key;
    question.engine = appEngine();

    m_asker(std::move(question), [this, weak = app.weakPtr(), start, jsonMode, reply](AppAI::Outcome outcome) {
        std::chrono::duration<double> elapsed = m_environment.loop().now() - start;
        finish(outcome, weak.get(), elapsed.count(), jsonMode, reply);
    });
}

void AIFamily::finish(const AppAI::Outcome& outcome, Controller* app, double seconds, bool jsonMode,
    const host::BridgeReply& reply)
{
    auto& notices = AIUsageNotices::shared();
    if (std::holds_alternative<AppAI::Failure>(outcome)) {
        auto sentence = notices.recordAINotice(outcome, app).value_or(std::get<AppAI::Failure>(outcome).description);
        reply(nullptr, &sentence);
        return;
    }
    notices.recordAINotice(outcome, app);
    const auto& answer = std::get<AppAI::Answer>(outcome);
    if (app && app->isTesting())
        app->appendTestLog("ai (" + answer.engine + ", " + secondsText(seconds)
            + "s): " + registry::UnicodeText::prefix(answer.text, kLoggedAnswer));

    if (!jsonMode) {
        nlohmann::json text = answer.text;
        reply(&text, nullptr);
        return;
    }
    if (auto value = AppAI::parseJSONAnswer(answer.text)) {
        reply(&*value, nullptr);
        return;
    }
    auto sentence = kNotJSONSentence + registry::UnicodeText::prefix(answer.text, kQuotedAnswer);
    reply(nullptr, &sentence);
}

void installAIFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.claimActions(bridge::DispatchStep::AI, { "ai" },
        bridge::BridgeDispatcher::forAppCalls([](const nlohmann::json& body, host::BridgeReply reply, host::HTMLExperienceWindowController& app) {
            AIFamily::shared().handleAICall(app, body, std::move(reply));
        }));
}

} // namespace builder
