// The chat transcript: the current app's, read and sent to the page in
// pages, and what a turn adds to it.

#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"

#include "builder/RunFiles.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppControllers.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "registry/AppList.h"
#include "registry/GitRunner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace mainwindow {

namespace {

using nlohmann::json;

// The repository's head, looked up where the page is read: a git run.
ChatTranscript::HeadLookup headLookup(std::filesystem::path folder)
{
    return [folder = std::move(folder)] { return registry::GitRunner().headCommit(folder); };
}

} // namespace

ChatTranscript& PersonalizeWindowController::currentTranscript()
{
    // The transcript follows the current app, whichever road changed it: a
    // list read for another project is read again from the current one's file.
    auto support = host::supportFolderURL();
    if (!m_transcript || m_transcript->file().parent_path() != support)
        m_transcript = ChatTranscript::load(support);
    return *m_transcript;
}

ChatEntries PersonalizeWindowController::entries()
{
    return currentTranscript().entries();
}

const std::vector<ChatLine>& PersonalizeWindowController::chatLines()
{
    return currentTranscript().lines();
}

void PersonalizeWindowController::appendChatEntry(ChatEntry entry)
{
    currentTranscript().append(std::move(entry));
}

nlohmann::json PersonalizeWindowController::transcriptPageList()
{
    auto list = entries();
    // Pictures and the version repository both belong to the folder that holds
    // the transcript's support folder.
    auto folder = m_transcript->file().parent_path().parent_path();
    return mainwindow::transcriptPageList(list, folder, registry::GitRunner().headCommit(folder));
}

void PersonalizeWindowController::sendTranscript()
{
    if (!m_transcript)
        m_transcript = ChatTranscript::load(host::supportFolderURL());
    auto load = ++m_transcriptLoads;
    // Whatever the page is told from now on follows the transcript.
    m_awaitedTranscript = load;
    m_transcript->readPage(std::nullopt, ChatTranscript::kPageEntries, headLookup(m_transcript->folder()),
        [weak = m_weakFactory.makeWeakPtr(), load](json list, std::size_t first, std::size_t total) {
            auto* self = weak.get();
            if (!self || self->m_awaitedTranscript != load)
                return;
            self->m_awaitedTranscript = 0;
            auto arguments = json::array({ std::move(list) });
            // The page asks for older entries with the load they belong to.
            if (first > 0)
                arguments.push_back({ { "first", first }, { "total", total }, { "load", load } });
            self->callChat("load", arguments);
            auto held = std::exchange(self->m_heldJS, {});
            if (self->m_pageLoaded)
                self->flushPendingJS(held);
            else
                self->m_pendingJS.insert(self->m_pendingJS.end(), held.begin(), held.end());
        });
}

void PersonalizeWindowController::sendOlderEntries(std::uint64_t load, std::size_t before, std::size_t count)
{
    if (load != m_transcriptLoads || !m_transcript)
        return;
    m_transcript->readPage(before, count, headLookup(m_transcript->folder()), [weak = m_weakFactory.makeWeakPtr(), load](json list, std::size_t first, std::size_t) {
        auto* self = weak.get();
        if (self && load == self->m_transcriptLoads)
            self->callChat("older", json::array({ std::move(list), { { "first", first }, { "load", load } } }));
    });
}

void PersonalizeWindowController::sendTranscriptVersions(std::uint64_t load)
{
    if (load != m_transcriptLoads || !m_transcript)
        return;
    m_transcript->readVersions([weak = m_weakFactory.makeWeakPtr(), load](auto versions) {
        auto* self = weak.get();
        if (!self || load != self->m_transcriptLoads)
            return;
        // A transcript found undecodable past what the page shows reads as empty.
        if (!versions) {
            self->callChat("load", json::array({ json::array() }));
            return;
        }
        json byHash = json::object();
        for (const auto& [hash, index] : *versions)
            byHash[hash] = index;
        self->callChat("chatVersions", json::array({ std::move(byHash), { { "load", load } } }));
    });
}

std::optional<std::string> PersonalizeWindowController::headCommit() const
{
    return registry::GitRunner().headCommit(host::supportFolderURL().parent_path());
}

void PersonalizeWindowController::addChatMessage(const std::string& role, const std::string& text)
{
    sendChatUnlessViewing("add", json::array({ role, text }));
    appendChatEntry(ChatEntry { .type = role, .text = text });
}

void PersonalizeWindowController::pushStep(const std::string& name, const std::string& label)
{
    auto& steps = m_run.turnSteps;
    if (steps.empty() || steps.back().size() < 2 || steps.back()[1] != label)
        steps.push_back({ name, label });
    sendChatUnlessViewing("step", json::array({ name, label }));
    // Once the turn changes files, the app's own window shows each step over its page.
    if (m_run.turnChanges) {
        auto& app = host::AppControllers::shared().currentAppController();
        app.setWorkLabel(label);
        app.updateWorkOverlay();
    }
}

builder::RunFiles PersonalizeWindowController::runFiles() const
{
    return builder::RunFiles::current();
}

void PersonalizeWindowController::pushWaiting()
{
    m_run.working = false;
    m_sidebar->setWorking(std::nullopt);
    pushSidebarState();
    pushModeState();
    pushAppSettings();
    pushSidebarState();
    returnToWorkingApp();
}

void PersonalizeWindowController::prefillChat(const std::string& text)
{
    sendChatUnlessViewing("prefill", json::array({ text }));
}

void PersonalizeWindowController::missingReported(bool ok, const std::string& what)
{
    sendChatUnlessViewing("reported", json::array({ what, ok }));
}

} // namespace mainwindow
