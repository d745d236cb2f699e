#pragma once

#include "core/Result.h"
#include "platform/EventMonitors.h"
#include "platform/Window.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class InjectionFrames { All, MainFrameOnly };

struct UserScript {
    std::string source;
    InjectionFrames frames = InjectionFrames::All;
    // URL patterns ("zelk-app://app-1f…/*") of the documents the script runs in; empty: every document.
    std::vector<std::string> allowList = {};
};

// A compiled content rule list (for example the offline rule).
class ContentRuleList {
public:
    virtual ~ContentRuleList() = default;
    virtual const std::string& identifier() const = 0;
};

// What a page posted to a named message handler: the body as JSON text.
struct ScriptMessage {
    std::string handlerName;
    std::string bodyJSON;
};

// Answers a message once: a JSON value resolves the page's promise, an error
// sentence rejects it. Dropping it unanswered rejects the promise.
class ScriptReply {
public:
    virtual ~ScriptReply() = default;
    virtual void resolve(const std::string& valueJSON) = 0;
    // Resolves with a string holding `text` (UTF-8): JSON answers go this way
    // for the page to parse, instead of being built as a value here.
    virtual void resolveText(std::string text) = 0;
    virtual void reject(const std::string& message) = 0;
};

// Why the main frame is about to go somewhere.
enum class NavigationKind {
    ProgramLoad, // the program's own loadAppPage or loadHTMLString
    Reload,
    Link,
    FormSubmission,
    BackForward,
    Other, // a script, a dropped file or link, a redirect
};

struct Navigation {
    NavigationKind kind = NavigationKind::Other;
    std::string url;
};

// What an <input type=file> of the page asks for.
struct FileChooserRequest {
    bool multiple = false;
    // The MIME types the input accepts; empty accepts any.
    std::vector<std::string> mimeTypes;
};

// What a page asks to capture with getUserMedia.
struct CaptureRequest {
    bool camera = false;
    bool microphone = false;
};

// A key press or release made by the program: a named key's X key symbol, or
// a typed character whose key symbol the backend finds.
struct SyntheticKey {
    bool down = true;
    std::uint32_t keysym = 0;
    char32_t character = 0; // used when `keysym` is 0
    ModifierFlags modifiers;
    bool operator==(const SyntheticKey&) const = default;
};

// One web view. App pages load from their folder through a scheme confined to
// that folder, so a page can read only its own app's files.
class WebView {
public:
    virtual ~WebView() = default;

    virtual void addUserScript(const UserScript& script) = 0;
    virtual void removeAllUserScripts() = 0;

    using MessageHandler = std::function<void(const ScriptMessage&, std::unique_ptr<ScriptReply>)>;
    virtual void addScriptMessageHandler(const std::string& name, MessageHandler handler) = 0;
    virtual void removeScriptMessageHandler(const std::string& name) = 0;

    // Loads `relativePath` from `folder`; pages can read only below `folder`.
    virtual void loadAppPage(const std::filesystem::path& folder, const std::string& relativePath) = 0;
    // Without a base folder the page is about:blank; with one it lies at that
    // folder's address, so its relative links reach the folder's files.
    virtual void loadHTMLString(const std::string& html, const std::filesystem::path& baseFolder = {}) = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    // The address being shown or loaded: it changes as soon as a load starts;
    // empty while the view has never loaded anything.
    virtual std::string url() const = 0;
    // The address of the document the main frame holds now: set when a load
    // commits, empty before the first one and once the content process ended.
    virtual std::string documentURL() const = 0;

    // The result as JSON text; a script error fails with its message. An empty
    // completion asks for no result.
    using ScriptCompletion = std::function<void(core::Result<std::string> resultJSON)>;
    virtual void evaluateScript(const std::string& script, ScriptCompletion completion) = 0;
    // Runs `body` as an async function whose arguments are the members of
    // `argumentsJSON` (an object); values never pass through script text.
    virtual void callAsyncFunction(const std::string& body, const std::string& argumentsJSON, ScriptCompletion completion) = 0;

    virtual void addContentRuleList(std::shared_ptr<ContentRuleList> list) = 0;
    virtual void removeAllContentRuleLists() = 0;

    // The visible content as PNG bytes.
    virtual void snapshot(std::function<void(core::Result<std::string> png)> completion) = 0;
    // Part of the visible content (view coordinates, origin top-left) as PNG
    // bytes at one pixel per point, whatever the display's scale.
    virtual void snapshotArea(const Rect& area, std::function<void(core::Result<std::string> png)> completion) = 0;

    // Input made by the program, delivered to this view alone as the desktop
    // delivers it; the real pointer and keyboard are not touched. A click is a
    // left-button press or release at a point of the view (origin top-left).
    virtual void sendSyntheticKey(const SyntheticKey& key) = 0;
    virtual void sendSyntheticClick(double x, double y, bool down) = 0;

    // Without a background of its own, the view shows what lies behind it
    // wherever the page paints nothing.
    virtual void setDrawsBackground(bool draws) = 0;

    // Gives the view the keyboard within its window: key presses go to the
    // element the page has focused. The window itself is not raised.
    virtual void focus() = 0;

    // Stops the page's camera and microphone and forgets what was granted, so
    // its next capture is decided again (the engine keeps a grant otherwise).
    virtual void endCapture() = 0;

    // Ends the page's content process to free its memory: the view shows
    // nothing, and onWebProcessTerminated is told, until the next load.
    virtual void terminateWebProcess() = 0;

    // Set by the owner: whether the page may go somewhere; unset lets every
    // navigation go ahead. While it is set, the page opens no new windows.
    std::function<bool(const Navigation&)> decideNavigation;
    // Set by the owner: answers the page's file input with the chosen files,
    // none when the person cancelled. Unset, the view asks on its own.
    using FileChooserAnswer = std::function<void(std::vector<std::filesystem::path> files)>;
    std::function<void(const FileChooserRequest&, FileChooserAnswer)> runFileChooser;

    // Set by the owner: decides once whether the page may capture what it
    // asked for, now or later. Unset, every request is denied; the engine
    // never asks the person on its own.
    using CaptureAnswer = std::function<void(bool grant)>;
    std::function<void(const CaptureRequest&, CaptureAnswer)> decideCapture;

    // Files dropped on the page (text/uri-list, local files only), with the
    // drop point in the view (origin top-left). The page gets the drop as well.
    std::function<void(const std::vector<std::filesystem::path>& files, Point point)> onFilesDropped;

    // A main-frame load committed: a new document replaced the last one.
    std::function<void()> onLoadCommitted;
    std::function<void()> onLoadFinished;
    // Why a load failed: for good, or for now (the program was short of
    // descriptors or memory while it opened the page), when it may load later.
    enum class LoadFailure { Lasting, Passing };
    std::function<void(const std::string& error, LoadFailure failure)> onLoadFailed;
    // The page's content process ended; the view shows nothing until the next load.
    std::function<void()> onWebProcessTerminated;
};

// A view in a window that is never shown, for pictures of pages: its
// snapshot is the whole view. The page's own scripts never run; the
// program's user scripts and evaluated scripts do.
class OffscreenWebView {
public:
    virtual ~OffscreenWebView() = default;
    virtual WebView& view() = 0;
    // In points.
    virtual void resize(double width, double height) = 0;
};

class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;
    virtual std::unique_ptr<WebView> createWebView() = 0;
    virtual std::unique_ptr<OffscreenWebView> createOffscreenView(double width, double height) = 0;
    // The address a view shows for a file of an app folder; with an empty
    // path, the folder's own address (the prefix of all its pages).
    virtual std::string appPageURL(const std::filesystem::path& folder, const std::string& relativePath) const = 0;
    // Empties the memory and disk caches that all views share, then calls back.
    virtual void clearCaches(std::function<void()> completion) = 0;
    // Compiles a rule list from its JSON source (content-blocker format).
    virtual void compileContentRuleList(const std::string& identifier, const std::string& rulesJSON,
        std::function<void(core::Result<std::shared_ptr<ContentRuleList>>)> completion) = 0;
};

} // namespace platform
