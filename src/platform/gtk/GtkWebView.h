#pragma once

#include "platform/WebView.h"
#include "platform/gtk/GObjectPtr.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitFileChooserRequest WebKitFileChooserRequest;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;
typedef struct _GdkDragContext GdkDragContext;
typedef struct _GtkSelectionData GtkSelectionData;

namespace platform::gtk {

// A WebKitGTK view. All views share one non-persistent web context, in which
// app folders are served through the "zelk-app" scheme, one random host per folder.
class GtkWebView final : public WebView {
public:
    explicit GtkWebView(WebKitWebContext* context);
    ~GtkWebView() override;

    void addUserScript(const UserScript& script) override;
    void removeAllUserScripts() override;
    void addScriptMessageHandler(const std::string& name, MessageHandler handler) override;
    void removeScriptMessageHandler(const std::string& name) override;
    void loadAppPage(const std::filesystem::path& folder, const std::string& relativePath) override;
    void loadHTMLString(const std::string& html, const std::filesystem::path& baseFolder = {}) override;
    void reload() override;
    void stopLoading() override;
    std::string url() const override;
    std::string documentURL() const override { return m_documentURL; }
    void evaluateScript(const std::string& script, ScriptCompletion completion) override;
    void callAsyncFunction(const std::string& body, const std::string& argumentsJSON, ScriptCompletion completion) override;
    void addContentRuleList(std::shared_ptr<ContentRuleList> list) override;
    void removeAllContentRuleLists() override;
    void snapshot(std::function<void(core::Result<std::string>)> completion) override;
    void snapshotArea(const Rect& area, std::function<void(core::Result<std::string>)> completion) override;
    void setDrawsBackground(bool draws) override;
    void focus() override;
    void endCapture() override;
    void terminateWebProcess() override;
    void sendSyntheticKey(const SyntheticKey& key) override;
    void sendSyntheticClick(double x, double y, bool down) override;

    GtkWidget* widget() const;
    WebKitWebView* webKitView() const { return m_view.get(); }

private:
    struct Handler;
    // True when the decision was taken here.
    bool decidePolicy(WebKitPolicyDecision* decision, int type);
    bool fileChooser(WebKitFileChooserRequest* request);
    // True when the request is answered here: every capture request is.
    bool permissionRequest(WebKitPermissionRequest* request);
    void dragDataReceived(GdkDragContext* context, GtkSelectionData* data);
    void dragDropped(GdkDragContext* context, int x, int y);
    void finishDrop();

    // The drag over the view: its files once read, and where it was dropped.
    struct Drag {
        GdkDragContext* context = nullptr; // only compared, never used
        std::vector<std::filesystem::path> files;
        std::optional<Point> dropPoint;
    };
    std::optional<Drag> m_drag;

    GObjectPtr<WebKitWebView> m_view;
    GObjectPtr<WebKitUserContentManager> m_contentManager;
    std::map<std::string, std::unique_ptr<Handler>> m_handlers;
    std::shared_ptr<bool> m_alive;
    bool m_loadFailed = false;
    // Loads the program asked for, in all and when the current one started:
    // a load that fails after a newer one was asked for was replaced.
    unsigned m_loadsAsked = 0;
    unsigned m_loadsAskedAtStart = 0;
    std::string m_documentURL;
    // The address of the load the program started last, until it is decided.
    std::optional<std::string> m_programLoadURL;
};

class GtkWebViewFactory final : public WebViewFactory {
public:
    explicit GtkWebViewFactory(std::filesystem::path filterStoreFolder);
    ~GtkWebViewFactory() override;

    std::unique_ptr<WebView> createWebView() override;
    std::unique_ptr<OffscreenWebView> createOffscreenView(double width, double height) override;
    std::string appPageURL(const std::filesystem::path& folder, const std::string& relativePath) const override;
    void clearCaches(std::function<void()> completion) override;
    void compileContentRuleList(const std::string& identifier, const std::string& rulesJSON,
        std::function<void(core::Result<std::shared_ptr<ContentRuleList>>)> completion) override;

    // The URL of a file of an app folder, as pages load it.
    static std::string appURL(const std::filesystem::path& folder, const std::string& relativePath);

private:
    GObjectPtr<WebKitWebContext> m_context;
    std::filesystem::path m_filterStoreFolder;
};

} // namespace platform::gtk
