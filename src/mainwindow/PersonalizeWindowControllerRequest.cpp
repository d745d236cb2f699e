// The build request: from the person's message to the agent's prompt.

#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/RequestUsage.h"

#include "builder/AgentFiles.h"
#include "builder/AgentKit.h"
#include "builder/DesignDrafts.h"
#include "builder/NewConversation.h"
#include "builder/PlanDiagram.h"
#include "builder/ProjectVersions.h"
#include "builder/RequestAttachments.h"
#include "builder/RequestContext.h"
#include "builder/RequestLanguage.h"
#include "builder/RunFiles.h"
#include "builder/RunLeftovers.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "registry/CommandLookup.h"
#include "registry/UnicodeText.h"
#include "registry/ZelkAIMode.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <array>
#include <cstdio>

namespace mainwindow {

namespace {

using nlohmann::json;

constexpr const char* kNoKitClaude = "Orvane's builder isn't installed yet. Choose Orvane credits again to install it.";
constexpr const char* kNoClaude = "I can't find the `claude` command on this computer. Install Claude Code and sign in, then try again.";
constexpr const char* kImageOnlyRequest = "Look at the attached image.";
constexpr const char* kPlanOnlyWithDrafts = "(This app is new: reply with its plan only, as the guide says (a draft when it has "
                                            "anything to look at, else the diagram), and wait. Nothing else can change until the "
                                            "person answers it.)";
constexpr const char* kPlanOnly = "(This app is new: reply with its plan only, as the guide says, and wait. No file can change "
                                  "until the person answers it.)";
constexpr size_t kLanguageMessages = 4;

// 16 lower-case hexadecimal characters from the system's random source.
std::string makeRequestID()
{
    std::array<unsigned char, 8> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return std::string(16, '0');
    std::string id;
    for (auto byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        id += pair;
    }
    return id;
}

builder::ProjectVersions currentVersions()
{
    auto& app = host::AppControllers::shared().currentAppController();
    return builder::ProjectVersions(app.appId(), app.folder());
}

// For an answer sent on the person's behalf, the newest request of their own
// before it; nothing for any other request.
std::optional<std::string> answeredRequest(const std::string& request, const std::vector<builder::RecapEntry>& transcript)
{
    if (!builder::isCannedAnswer(request))
        return std::nullopt;
    for (auto entry = transcript.rbegin(); entry != transcript.rend(); ++entry)
        if (entry->type == "user" && !entry->text.empty() && !builder::isCannedAnswer(entry->text))
            return entry->text;
    return std::nullopt;
}

// Only the project's first commit exists.
bool isNewApp()
{
    auto count = currentVersions().runGit({ "rev-list", "--count", "HEAD" });
    return count.has_value() && registry::UnicodeText::trimmed(count.value().output) == "1";
}

} // namespace

void PersonalizeWindowController::sendBuildRequest(const std::string& text, const std::vector<std::string>& images)
{
    bool credits = registry::aiMode() == registry::ZelkAIMode::Credits;
    if (m_run.working || m_run.process || m_run.builtInRunning || m_viewing || !builderCanBuild())
        return;

    auto executable = credits ? builder::AgentKit::shared().findAgentClaude() : registry::findCommandPath("claude");
    if (!executable) {
        addChatMessage("error", credits ? kNoKitClaude : kNoClaude);
        return;
    }

    const auto& sources = builder::RequestContextSources::shared();
    auto prepared = builder::AgentFiles(sources.connectorCatalog()).writeAgentFiles();
    sendChatUnlessViewing("add", json::array({ "user", text, images, headCommit().value_or("") }));
    sendChatUnlessViewing("begin", json::array());
    m_run.turnSteps.clear();
    m_run.turnStarted = std::chrono::system_clock::now();
    m_run.lastText.reset();
    m_run.resultError.reset();
    if (!prepared.has_value()) {
        failTurn("Could not prepare the experience folder: " + prepared.error().message());
        return;
    }

    auto support = host::supportFolderURL();
    auto paths = builder::RequestAttachments::saveAttachments(images, support.parent_path());
    m_run.requestBase = headCommit();

    std::vector<builder::RecapEntry> transcript;
    for (const auto& entry : entries())
        transcript.push_back({ entry.type, entry.text });
    auto files = runFiles();
    auto recap = builder::NewConversation::newConversationNote(files, transcript);
    if (recap)
        m_run.usageSession = UsageSession::Fresh;
    else
        m_run.usageSession = files.readSessionID() ? UsageSession::Resumed : UsageSession::New;

    std::vector<std::string> replies;
    for (const auto& entry : transcript)
        if (entry.type == "zelk")
            replies.push_back(entry.text);
    m_run.planOnly = builder::planOnlyRule(isNewApp(), replies);

    appendChatEntry(ChatEntry { .type = "user", .text = text, .images = paths, .version = m_run.requestBase });

    m_run.request = text.empty() ? "(image)" : text;
    m_run.answeredRequest = answeredRequest(m_run.request, transcript);
    // Kept until the turn ends: a start after the program died in between finds it.
    m_run.runRecord = builder::RunRecord { .request = m_run.request, .base = m_run.requestBase, .token = builder::newRunToken() };
    files.setRunRecord(m_run.runRecord);
    m_run.fixAttempts = 0;
    m_run.retriedWithoutSession = false;
    beginRequestRecord();

    std::string prompt = text.empty() ? kImageOnlyRequest : text;
    prompt += builder::RequestAttachments::attachmentNote(paths);
    if (auto note = files.takePendingNote())
        prompt = *note + "\n\n" + prompt;
    if (recap)
        prompt = *recap + "\n\n" + prompt;
    if (m_run.planOnly)
        prompt += std::string("\n\n") + (builder::planSettings() ? kPlanOnlyWithDrafts : kPlanOnly);

    std::vector<std::string> recent;
    for (const auto& entry : entries())
        if (entry.type == "user")
            recent.push_back(entry.text);
    if (recent.size() > kLanguageMessages)
        recent.erase(recent.begin(), recent.end() - kLanguageMessages);
    auto language = builder::detectLanguage(text, recent);

    startAgentRun(*executable, builder::RequestContext::buildRequestContext(language, sources) + "\n\n---\n\n" + prompt);
}

void PersonalizeWindowController::beginRequestRecord()
{
    auto& app = host::AppControllers::shared().currentAppController();
    auto facts = currentVersions().daysSinceAppChange();
    auto versions = facts ? facts->count : 0;
    m_run.usageRequest = UsageRequest { makeRequestID(), versions >= 2 ? UsageRequestKind::Change : UsageRequestKind::Build,
        std::chrono::system_clock::now() };
    m_run.usageTokens = {};
    auto& usage = RequestUsage::shared();
    usage.requestStarted(*m_run.usageRequest, app.appId());
    usage.rememberRequest(m_run.usageRequest->id, m_run.request, app.appId());
}

} // namespace mainwindow
