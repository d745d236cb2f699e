#pragma once

#include "platform/Application.h"
#include "platform/LoginItem.h"
#include "platform/Workspace.h"
#include "platform/fake/FakeAppearance.h"
#include "platform/fake/FakeEventMonitors.h"
#include "platform/Platform.h"
#include "platform/StatusItem.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/WindowEvents.h"

#include <map>
#include <optional>
#include <vector>

namespace platform::fake {

class FakeApplication final : public Application {
public:
    void setActivationPolicy(ActivationPolicy policy) override
    {
        m_policy = policy;
        policyChanges.push_back(policy);
    }
    ActivationPolicy activationPolicy() const override { return m_policy; }
    void terminate() override { ++terminateCount; }
    bool isAccessibilityTrusted() const override { return accessibilityTrusted; }
    Point pointerLocation() const override { return pointer; }
    Window* keyWindow() const override { return key; }
    bool isActive() const override { return key != nullptr; }
    void activateIgnoringOtherApps() override { ++activateCount; }
    // This program while it has a key window, else `otherFrontmost`.
    std::optional<RunningApplication> frontmostApplication() const override;

    // Acts like the desktop.
    void reopen() { if (onReopen) onReopen(); }
    void openURLs(const std::vector<std::string>& urls) { if (onOpenURLs) onOpenURLs(urls); }

    std::vector<ActivationPolicy> policyChanges;
    int terminateCount = 0;
    bool accessibilityTrusted = true;
    Point pointer;
    Window* key = nullptr; // kept by the fake windows
    int activateCount = 0;
    std::optional<RunningApplication> otherFrontmost;

private:
    ActivationPolicy m_policy = ActivationPolicy::Regular;
};

class FakeStatusItem final : public StatusItem {
public:
    void setImage(const std::string& iconName, bool badge) override
    {
        imageName = iconName;
        badged = badge;
    }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setMenu(Menu newMenu) override { m_menu = std::move(newMenu); }
    const Menu& menu() const override { return m_menu; }
    bool reportsMenuOpening() const override { return reportsOpening; }

    // Acts like a person: opens the menu, then picks the item with this title
    // (a path "Sub/Item" reaches into submenus). False when there is none or it is disabled.
    void openMenu();
    bool choose(const std::string& titlePath);
    const MenuItem* find(const std::string& titlePath) const;

    std::string imageName;
    bool badged = false;
    std::string toolTip;
    bool reportsOpening = true;

private:
    Menu m_menu;
};

class FakePlatform;

class FakeWindow final : public Window {
public:
    // Made by a platform, the window keeps its key state there and posts its events.
    explicit FakeWindow(FakePlatform* platform = nullptr) : m_platform(platform) { }
    ~FakeWindow() override;

    void setTitle(const std::string& newTitle) override { title = newTitle; }
    void setContent(WebView& view) override { content = &view; }
    void setFrame(const Rect& frame) override
    {
        m_frame = frame;
        ++frameChanges;
        if (onMove) onMove();
    }
    Rect frame() const override { return m_frame; }
    // Visible, and key when its focus policy takes the keyboard on show.
    void show() override;
    void hide() override;
    bool isVisible() const override { return m_visible; }
    bool isKey() const override { return m_key; }
    bool isMiniaturized() const override { return m_miniaturized; }

    void setTitled(bool value) override { titled = value; }
    void setMinimumSize(double width, double height) override { minimumSize = { width, height }; }
    void setLevel(WindowLevel value) override { level = value; }
    void setOnAllWorkspaces(bool value) override { onAllWorkspaces = value; }
    void setSkipsTaskbar(bool value) override { skipsTaskbar = value; }
    void setFocusPolicy(WindowFocus value) override { focus = value; }
    void setIgnoresMouseEvents(bool value) override { ignoresMouseEvents = value; }
    void setCornerRadius(double value) override { cornerRadius = value; }
    std::uint64_t windowNumber() const override { return m_number; }

    // Acts like the person and the desktop.
    void closeByPerson();
    void becomeKey();
    void resignKey();
    void miniaturize();
    void deminiaturize();
    void moveByPerson(const Rect& frame) { setFrame(frame); }

    std::string title;
    WebView* content = nullptr;
    int showCount = 0;
    int hideCount = 0;
    int frameChanges = 0;
    bool titled = true;
    std::pair<double, double> minimumSize { 0, 0 };
    WindowLevel level = WindowLevel::Normal;
    bool onAllWorkspaces = false;
    bool skipsTaskbar = false;
    WindowFocus focus = WindowFocus::OnShow;
    bool ignoresMouseEvents = false;
    double cornerRadius = 0;

private:
    void post(WindowEvent event);

    FakePlatform* m_platform = nullptr;
    Rect m_frame;
    bool m_visible = false;
    bool m_key = false;
    bool m_miniaturized = false;
    std::uint64_t m_number = 0;
};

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
};

class FakeWebView final : public WebView {
public:
    void addUserScript(const UserScript& script) override { userScripts.push_back(script); }
    void removeAllUserScripts() override { userScripts.clear(); }
    void addScriptMessageHandler(const std::string& name, MessageHandler handler) override { m_handlers[name] = std::move(handler); }
    void removeScriptMessageHandler(const std::string& name) override { m_handlers.erase(name); }
    void loadAppPage(const std::filesystem::path& folder, const std::string& relativePath) override
    {
        loadedFolder = folder;
        loadedPage = relativePath;
        loadedHTML.reset();
        ++loadCount;
    }
    void loadHTMLString(const std::string& html, const std::filesystem::path& baseFolder = {}) override
    {
        loadedHTML = html;
        loadedPage.clear();
        loadedBaseFolder = baseFolder;
        ++loadCount;
    }
    void reload() override { ++reloadCount; }
    void stopLoading() override { ++stopCount; }
    std::string url() const override
    {
        if (!loadedPage.empty())
            return "zelk-app://app/" + loadedPage;
        return loadedBaseFolder.empty() ? std::string("about:blank") : std::string("zelk-app://app/");
    }
    void evaluateScript(const std::string& script, ScriptCompletion completion) override;
    void callAsyncFunction(const std::string& body, const std::string& argumentsJSON, ScriptCompletion completion) override;
    void addContentRuleList(std::shared_ptr<ContentRuleList> list) override { ruleLists.push_back(std::move(list)); }
    void removeAllContentRuleLists() override { ruleLists.clear(); }
    void snapshot(std::function<void(core::Result<std::string>)> completion) override;

    // Acts like the page: posts a message to a handler; the reply is recorded.
    // Without such a handler the reply says so.
    std::shared_ptr<RecordedReply> postMessage(const std::string& handlerName, const std::string& bodyJSON);
    bool hasHandler(const std::string& name) const { return m_handlers.count(name) != 0; }
    void finishLoad() { if (onLoadFinished) onLoadFinished(); }
    void failLoad(const std::string& error) { if (onLoadFailed) onLoadFailed(error); }
    void terminateWebProcess() { if (onWebProcessTerminated) onWebProcessTerminated(); }

    std::vector<UserScript> userScripts;
    std::vector<std::string> evaluatedScripts;
    std::vector<std::pair<std::string, std::string>> asyncCalls; // body, arguments
    std::vector<std::shared_ptr<ContentRuleList>> ruleLists;
    std::filesystem::path loadedFolder;
    std::filesystem::path loadedBaseFolder; // of the last HTML text
    std::string loadedPage;
    std::optional<std::string> loadedHTML;
    int loadCount = 0, reloadCount = 0, stopCount = 0;
    // What evaluateScript and callAsyncFunction answer; "null" when unset.
    std::function<core::Result<std::string>(const std::string& script)> scriptResult;
    std::string snapshotPNG;

private:
    std::map<std::string, MessageHandler> m_handlers;
};

class FakeWebViewFactory final : public WebViewFactory {
public:
    std::unique_ptr<WebView> createWebView() override;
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

class FakeLoginItem final : public LoginItem {
public:
    Status status() const override { return state; }
    core::Result<void> registerItem() override
    {
        ++registerCount;
        if (failure)
            return core::Error(*failure);
        state = Status::Enabled;
        return core::ok();
    }
    core::Result<void> unregisterItem() override
    {
        ++unregisterCount;
        if (failure)
            return core::Error(*failure);
        state = Status::NotRegistered;
        return core::ok();
    }

    Status state = Status::NotRegistered;
    std::optional<std::string> failure;
    int registerCount = 0, unregisterCount = 0;
};

class FakeWorkspace final : public Workspace {
public:
    void revealFile(const std::filesystem::path& file) override { revealed.push_back(file); }
    std::vector<std::filesystem::path> revealed;
};

class FakePlatform final : public Platform {
public:
    Application& application() override { return app; }
    StatusItem& statusItem() override
    {
        statusItemMade = true;
        return status;
    }
    bool hasStatusItem() const override { return statusItemMade; }
    std::unique_ptr<Window> createWindow() override;
    WindowEvents& windowEvents() override { return events; }
    std::vector<Screen> screens() override { return screenList; }
    WebViewFactory& webViews() override { return webViewFactory; }
    Appearance& appearance() override { return appearanceSettings; }
    LoginItem& loginItem() override { return login; }
    Workspace& workspace() override { return desktop; }
    EventMonitors& eventMonitors() override { return keyboard; }

    FakeApplication app;
    FakeEventMonitors keyboard { app };
    FakeStatusItem status;
    bool statusItemMade = false;
    FakeWebViewFactory webViewFactory;
    FakeAppearance appearanceSettings;
    FakeLoginItem login;
    FakeWorkspace desktop;
    std::vector<FakeWindow*> windows; // owned by whoever asked; gone ones are removed
    WindowEvents events;
    // One 1440 x 900 screen whose work area leaves 25 points at the top.
    std::vector<Screen> screenList { { { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 } } };
    std::uint64_t nextWindowNumber = 1;
};

} // namespace platform::fake
