#pragma once

#include "host/AppGuide.h"
#include "host/BridgeReply.h"
#include "host/ShippedDefaults.h"
#include "platform/DragSource.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {
struct MonitoredEvent;
}

namespace host {

class HTMLExperienceWindowController;
class ZelkWebView;

// What sharing one of an app's items hands on: a text (a link is one) or a
// file; a picture's file also carries the picture's bytes, which Copy puts on
// the clipboard as a picture.
struct SharedItem {
    std::optional<std::string> text;
    std::optional<std::filesystem::path> file;
    std::optional<std::string> picture;
};

// The figures of what an app object keeps of its own: a count and bytes.
struct StorageUsage {
    std::int64_t count = 0;
    std::int64_t bytes = 0;
};

// The app object that an app's kind makes for its window controller. This base
// is the plain app: no script of its own, no own actions, no default files.
// Kinds with more (the clipboard app) derive from it.
class ExperienceApp {
public:
    ExperienceApp(HTMLExperienceWindowController& controller, std::string id);
    virtual ~ExperienceApp();
    ExperienceApp(const ExperienceApp&) = delete;
    ExperienceApp& operator=(const ExperienceApp&) = delete;

    const std::string& id() const { return m_id; }
    HTMLExperienceWindowController& controller() const { return m_controller; }

    // The kind's name ("Notes"), its icon of the program's icon set and its
    // one-line description. This base answers those of the app's built-in
    // kind, empty texts for an app of no kind.
    virtual std::string name() const;
    virtual std::string icon() const;
    virtual std::string pitch() const;
    // The kind's additions to the page API object, run after it exists.
    virtual std::string bridgeJS() const;
    // Actions the overlay page may use beyond the routine ones.
    virtual std::set<std::string> overlayActions() const;
    // File name → template text of the kind's default files ("index.html", "design.css").
    // This base answers the templates of the app's built-in kind, if any.
    virtual DefaultFiles defaultFiles() const;
    // The version marker that every default index.html of the kind contains.
    virtual std::string defaultMarker() const;
    // Fingerprints of the kind's default files as earlier versions shipped them.
    virtual ShippedFingerprints shippedDefaults() const;
    // Feature id → file name → file text of the kind's ready-made features,
    // one of them "feature.json"; the plain app has none.
    using BuiltInFiles = std::map<std::string, std::map<std::string, std::string>>;
    virtual BuiltInFiles builtInFiles() const;
    // The ids of the ready-made features offered to the person, in order; none here.
    virtual std::vector<std::string> suggestedBuiltIns() const;
    // The kind's default manifest text; empty when it has none.
    virtual std::string defaultZelkJSON() const;
    // What the page is told at ready() besides the modifiers, the test flag and the target.
    virtual nlohmann::json pageState() const;
    // The kind's own page actions: true when it took the call (and will answer
    // through `reply` exactly once), false when it left `reply` untouched.
    virtual bool handleCall(const std::string& action, const nlohmann::json& body, ZelkWebView* sender, BridgeReply reply);
    // The app's pages are about to load again.
    virtual void pageWillLoad();
    // Whether the app has something to show: its window is then 449 points
    // high by default instead of 400.
    virtual bool hasContent() const;
    // The app was started.
    virtual void appDidStart();
    // Refills what the app shows, before its window is shown.
    virtual void reloadItems();
    // The app's window was closed.
    virtual void windowDidClose();
    // A builder test run begins and ends: between them an app with data of
    // its own works on test data. This base has none.
    virtual void beginTestSandbox();
    virtual void endTestSandbox();
    // During a test run, the person pretends to copy the text in another program.
    virtual void simulateCopy(const std::string& text);
    // The page command a key stands for in the app's visible window (the page
    // then gets "command" and the window never sees the key); this base has none.
    virtual std::optional<std::string> commandForKeyEvent(const platform::MonitoredEvent& event, bool pageIsEditing,
        bool pageHasMultipleSelected, bool previewOnLeft) const;
    // What the preview page is shown of one of the app's items (the detail of
    // its "show" event); none when the item has no preview. `done` runs on the
    // main loop, at once or once a picture in it has been read. This base has
    // no items.
    using PreviewPayloadDone = std::function<void(std::optional<nlohmann::json> payload)>;
    virtual void previewPayload(std::int64_t itemId, PreviewPayloadDone done) const;
    // Whether the app has the item; what sharing it hands on; the link that
    // opens it. This base has no items.
    virtual bool hasItem(std::int64_t itemId) const;
    virtual std::optional<SharedItem> itemDetails(std::int64_t itemId) const;
    virtual std::optional<std::string> itemFileURL(std::int64_t itemId) const;
    // What dragging one of the app's items out of the window carries; none
    // here. `sender` is the view whose page asked.
    virtual std::optional<platform::DragItem> draggingItem(std::int64_t itemId, ZelkWebView* sender) const;
    // How much the app object keeps of its own, beside the document store;
    // none here.
    virtual std::optional<StorageUsage> storageUsage() const;
    // Empties what the app object keeps of its own; nothing here.
    virtual void clearAllData();
    // A preview button's action on an item, with the message that asked for it.
    virtual void performAction(const std::string& name, std::int64_t itemId, const nlohmann::json& arguments);
    // The label of the kind's own open shortcut; this base has none.
    virtual std::optional<std::string> defaultShortcutLabel() const;
    // The kind shown under the app's name: a built-in kind's name
    // ("Notes"); "New app" for the general-purpose kind and an app of no kind.
    virtual std::string kind() const;
    // The builder's brief about the app's kind; a created app has the
    // general-purpose kind's.
    virtual AppGuide guide() const;

private:
    HTMLExperienceWindowController& m_controller;
    std::string m_id;
};

} // namespace host
