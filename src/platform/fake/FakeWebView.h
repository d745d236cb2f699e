#pragma once

#include "platform/WebView.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::fake {

class FakeContentRuleList final : public ContentRuleList {
public:
    FakeContentRuleList(std::string identifier, std::string source)
        : m_identifier(std::move(identifier)), source(std::move(source)) { }
    const std::string& identifier() const override { return m_identifier; }

private:
    std::string m_identifier;

public:
    std::string source;
};

// What became of a message's reply.
struct RecordedReply {
    bool answered = false;
    bool resolved = false;
    std::string value; // JSON on resolve, the sentence on reject
    bool asText = false; // resolved with the JSON text as a string, which the page parses
};

class FakeWebView final : public WebView {
public:
    void addUserScript(const UserScript& script) override { userScripts.push_back(script); }
    void removeAllUserScripts() override { userScripts.clear(); }
    void addScriptMessageHandler(const std::string& name, MessageHandler handler) override { m_handlers[name] = std::move(handler); }
    void removeScriptMessageHandler(const std::string& name) override { m_handlers.erase(name); }
    // Loads commit at once.
    void loadAppPage(const std::filesystem::path& folder, const std::string& relativePath) override
    {
        loadedFolder = folder;
        loadedPage = relativePath;
        loadedHTML.reset();
        ++loadCount;
        commitLoad(url());
    }
    void loadHTMLString(const std::string& html, const std::filesystem::path& baseFolder = {}) override
    {
        if (decideNavigation && !decideNavigation({ NavigationKind::ProgramLoad, baseFolder.empty() ? "about:blank" : "zelk-app://app/" })) {
            ++refusedLoads;
            return;
        }
        loadedHTML = html;
        loadedPage.clear();
        loadedBaseFolder = baseFolder;
        ++loadCount;
        commitLoad(url());
    }
    void reload() override { ++reloadCount; }
    void endCapture() override { ++endCaptureCount; }
    void stopLoading() override { ++stopCount; }
    std::string url() const override
    {
        if (loadCount == 0)
            return "";
        if (!loadedPage.empty())
            return "zelk-app://app/" + loadedPage;
        return loadedBaseFolder.empty() ? std::string("about:blank") : std::string("zelk-app://app/");
    }
    std::string documentURL() const override { return m_documentURL; }
    void evaluateScript(const std::string& script, ScriptCompletion completion) override;
    void callAsyncFunction(const std::string& body, const std::string& argumentsJSON, ScriptCompletion completion) override;
    void addContentRuleList(std::shared_ptr<ContentRuleList> list) override { ruleLists.push_back(std::move(list)); }
    void removeAllContentRuleLists() override { ruleLists.clear(); }
    void snapshot(std::function<void(core::Result<std::string>)> completion) override;
    void snapshotArea(const Rect& area, std::function<void(core::Result<std::string>)> completion) override;
    void setDrawsBackground(bool draws) override { drawsBackground = draws; }
    void focus() override { ++focusCount; }
    void sendSyntheticKey(const SyntheticKey& key) override { sentKeys.push_back(key); }
    void sendSyntheticClick(double x, double y, bool down) override { sentClicks.push_back({ x, y, down }); }

    // Acts like the page going somewhere: asks the owner and, when allowed,
    // commits a new document at the address. Returns whether it went.
    bool navigate(const Navigation& navigation)
    {
        if (decideNavigation && !decideNavigation(navigation))
            return false;
        commit(navigation.url);
        return true;
    }
    // Acts like the person dropping files on the page.
    void dropFiles(const std::vector<std::filesystem::path>& files, Point point)
    {
        if (onFilesDropped && !files.empty())
            onFilesDropped(files, point);
    }
    // Acts like the page's file input; the answer is recorded in `chosenFiles`.
    void chooseFiles(const FileChooserRequest& request)
    {
        if (runFileChooser)
            runFileChooser(request, [this](std::vector<std::filesystem::path> files) { chosenFiles = std::move(files); });
    }

    // Acts like the page: posts a message to a handler; the reply is recorded.
    // Without such a handler the reply says so.
    std::shared_ptr<RecordedReply> postMessage(const std::string& handlerName, const std::string& bodyJSON);
    bool hasHandler(const std::string& name) const { return m_handlers.count(name) != 0; }
    void finishLoad() { if (onLoadFinished) onLoadFinished(); }
    void failLoad(const std::string& error, LoadFailure failure = LoadFailure::Lasting)
    {
        if (onLoadFailed)
            onLoadFailed(error, failure);
    }
    // Also acts like the content process ending by itself.
    void terminateWebProcess() override
    {
        ++terminateCount;
        m_documentURL.clear();
        if (onWebProcessTerminated)
            onWebProcessTerminated();
    }
    // Program loads commit at once, or, while commits are held, when
    // `seeHeldCommit` says so: the content process committed and the host has
    // not heard of it yet.
    bool holdCommits = false;
    bool seeHeldCommit()
    {
        if (m_heldCommits.empty())
            return false;
        auto address = m_heldCommits.front();
        m_heldCommits.erase(m_heldCommits.begin());
        commit(address);
        return true;
    }
    void commitLoad(const std::string& address)
    {
        if (holdCommits)
            m_heldCommits.push_back(address);
        else
            commit(address);
    }
    // Acts like the page going elsewhere on its own (a link, a script): a new document at `address`.
    void commit(const std::string& address)
    {
        m_documentURL = address;
        if (onLoadCommitted)
            onLoadCommitted();
    }

    std::vector<UserScript> userScripts;
    std::vector<std::string> evaluatedScripts;
    std::vector<std::pair<std::string, std::string>> asyncCalls; // body, arguments
    std::vector<std::shared_ptr<ContentRuleList>> ruleLists;
    std::filesystem::path loadedFolder;
    std::filesystem::path loadedBaseFolder; // of the last HTML text
    std::string loadedPage;
    std::optional<std::string> loadedHTML;
    int loadCount = 0, reloadCount = 0, stopCount = 0, endCaptureCount = 0, terminateCount = 0;
    // Program loads the owner's navigation decision refused.
    int refusedLoads = 0;
    bool drawsBackground = true;
    int focusCount = 0;
    std::optional<std::vector<std::filesystem::path>> chosenFiles;
    // What evaluateScript and callAsyncFunction answer; "null" when unset.
    std::function<core::Result<std::string>(const std::string& script)> scriptResult;
    // While set, callAsyncFunction keeps its completions here instead of answering.
    bool holdsAsyncCalls = false;
    std::vector<ScriptCompletion> heldAsyncCalls;
    // Told of every script evaluated, with or without a completion.
    std::function<void(const std::string& script)> onEvaluate;
    std::string snapshotPNG;
    // The areas asked of snapshotArea, in order; each answers snapshotPNG too.
    std::vector<Rect> snapshotAreas;
    struct SentClick {
        double x, y;
        bool down;
        bool operator==(const SentClick&) const = default;
    };
    std::vector<SyntheticKey> sentKeys;
    std::vector<SentClick> sentClicks;

private:
    std::map<std::string, MessageHandler> m_handlers;
    std::string m_documentURL;
    std::vector<std::string> m_heldCommits;
};

// Holds its view; the size is recorded.
class FakeOffscreenWebView final : public OffscreenWebView {
public:
    FakeOffscreenWebView(double width, double height) : width(width), height(height) { }
    WebView& view() override { return fakeView; }
    void resize(double newWidth, double newHeight) override
    {
        width = newWidth;
        height = newHeight;
    }

    FakeWebView fakeView;
    double width, height;
};

class FakeWebViewFactory final : public WebViewFactory {
public:
    std::unique_ptr<WebView> createWebView() override;
    std::unique_ptr<OffscreenWebView> createOffscreenView(double width, double height) override;
    std::string appPageURL(const std::filesystem::path&, const std::string& relativePath) const override
    {
        return "zelk-app://app/" + relativePath;
    }
    // Calls back at once, unless `holdCacheClearing`: then `finishCacheClearing` does.
    void clearCaches(std::function<void()> completion) override
    {
        ++cacheClearCount;
        if (holdCacheClearing)
            pendingCacheClears.push_back(std::move(completion));
        else if (completion)
            completion();
    }
    void finishCacheClearing()
    {
        auto pending = std::move(pendingCacheClears);
        pendingCacheClears.clear();
        for (auto& completion : pending)
            if (completion)
                completion();
    }
    void compileContentRuleList(const std::string& identifier, const std::string& rulesJSON,
        std::function<void(core::Result<std::shared_ptr<ContentRuleList>>)> completion) override;

    std::vector<FakeWebView*> created; // owned by whoever asked
    // Told of each view as it is made, before anyone uses it.
    std::function<void(FakeWebView&)> onWebView;
    // Told of each off-screen view as it is made (the view itself is not in `created`).
    std::function<void(FakeOffscreenWebView&)> onOffscreenView;
    int offscreenViewCount = 0;
    bool failCompilation = false;
    int compileCount = 0;
    // Compilations wait until `finishCompilations` while this holds.
    bool holdCompilation = false;
    void finishCompilations();
    std::vector<std::function<void()>> pendingCompilations;
    int cacheClearCount = 0;
    bool holdCacheClearing = false;
    std::vector<std::function<void()>> pendingCacheClears;
};

} // namespace platform::fake
