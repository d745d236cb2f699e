#pragma once

#include "clipboard/ClipboardAppSettings.h"
#include "clipboard/ClipboardCalls.h"
#include "clipboard/ClipboardEdits.h"
#include "clipboard/ClipboardItemActions.h"
#include "clipboard/ClipboardSandbox.h"
#include "clipboard/ClipboardUndo.h"
#include "clipboard/ItemList.h"
#include "clipboard/ItemPreview.h"
#include "clipboard/LateCopiesNotice.h"
#include "clipboard/PasteFormats.h"
#include "clipboard/SiteIcons.h"
#include "core/NotificationCenter.h"
#include "core/WeakPtr.h"
#include "host/ClipboardItem.h"
#include "host/ExperienceApp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace clipboard {

class DatabaseManager;

// The clipboard kind ("Clipboard Manager" and every further app of that
// kind): its pages show the history, hear of every new copy and work on the
// entries by id. While a builder test drives the window it works on a copy
// of the history (the sandbox) and the stored history is left alone.
class ClipboardApp final : public host::ExperienceApp {
public:
    static constexpr int kListLimit = ItemList::kLimit;

    // Listens for copies from now on; the page hears them while the app exists.
    ClipboardApp(host::HTMLExperienceWindowController& controller, std::string id);
    ~ClipboardApp() override;

    std::string name() const override;
    std::string kind() const override;
    std::string icon() const override;
    std::string pitch() const override;
    std::string defaultMarker() const override;
    // The list page and its design tokens, made once and shared by every clipboard app.
    host::DefaultFiles defaultFiles() const override;
    host::ShippedFingerprints shippedDefaults() const override;
    // The six ready-made features, made once and shared by every clipboard app.
    BuiltInFiles builtInFiles() const override;
    std::vector<std::string> suggestedBuiltIns() const override;
    std::set<std::string> overlayActions() const override;
    std::string bridgeJS() const override;

    // {items, more, list, flags: {helpMessages, multipasteQueue, showPreview},
    // icons: {search}}: the list's first page only; "more" when the page may
    // ask for the rest (itemsFrom) of the list numbered "list".
    nlohmann::json pageState() const override;
    bool hasContent() const override { return !m_list.loaded().empty(); }
    // The sandbox during a test, else the first page of every pinned entry
    // and the newest others, 500 in all; items() reads the rest.
    void reloadItems() override;
    // The history's rows and the size of its file.
    std::optional<host::StorageUsage> storageUsage() const override;
    // Empties the history, pinned entries and named values too.
    void clearAllData() override;

    bool hasItem(std::int64_t itemId) const override;
    std::optional<host::SharedItem> itemDetails(std::int64_t itemId) const override;
    std::optional<std::string> itemFileURL(std::int64_t itemId) const override;
    std::optional<platform::DragItem> draggingItem(std::int64_t itemId, host::ZelkWebView* sender) const override;
    // The entry's page form with what its preview shows; a site icon not
    // fetched yet arrives later as "favicon" to the preview page.
    void previewPayload(std::int64_t itemId, PreviewPayloadDone done) const override;

    // Keys that become the list page's "command" (ClipboardKeyCommands).
    std::optional<std::string> commandForKeyEvent(const platform::MonitoredEvent& event, bool pageIsEditing, bool pageHasMultipleSelected,
        bool previewOnLeft) const override;
    // The preview's buttons (ClipboardItemActions).
    void performAction(const std::string& name, std::int64_t itemId, const nlohmann::json& arguments) override;

    // The page's calls on the history (ClipboardCalls).
    bool handleCall(const std::string& action, const nlohmann::json& body, host::ZelkWebView* sender, host::BridgeReply reply) override;

    void beginTestSandbox() override;
    // Also loads the stored history again: the list must not keep the test's
    // made-up entries.
    void endTestSandbox() override;
    void simulateCopy(const std::string& text) override;

    // The map of one entry that the pages get, in lists, events and answers.
    static nlohmann::json itemPageForm(const host::ClipboardItem& item);
    // {url, width, height} of the search icon, made once; empty when it can't be drawn.
    static const nlohmann::json& searchIcon();
    // "capture" with the entry's page form (without its id) and where the pointer is.
    void sendCaptureEvent(const host::ClipboardItem* item);

    // Each page form with a numeric id gets "data": its entry's named values
    // (the test's during a test), each read as JSON; unreadable ones are left out.
    nlohmann::json attachItemData(nlohmann::json forms) const;

    // During a test only the sandbox is searched; otherwise the loaded list,
    // then the history.
    std::optional<host::ClipboardItem> itemWithId(std::int64_t itemId) const;
    // Whole entries, image bytes included, in the order of `ids`; ids that
    // find none are left out. During a test, the test's copies.
    std::vector<host::ClipboardItem> fullItemsForIds(const std::vector<std::int64_t>& ids) const;
    // Writes each entry back with its own id; the ones that came back.
    std::vector<host::ClipboardItem> restoreItems(const std::vector<host::ClipboardItem>& items) const;
    static nlohmann::json itemIdNumbers(const std::vector<host::ClipboardItem>& items);
    // A text entry's new text and preview: in the store and the loaded list,
    // or during a test in the test's copy only. False when the store's
    // statement did not run.
    bool setItemText(const std::string& text, const std::string& preview, std::int64_t itemId);

    // The whole list, the rest read first when only the first page was.
    const std::vector<host::ClipboardItem>& items();
    const ItemList& list() const { return m_list; }
    const ClipboardCalls& calls() const { return m_calls; }
    const ClipboardSandbox& sandbox() const { return m_sandbox; }
    ClipboardSandbox& sandbox() { return m_sandbox; }
    ClipboardUndo& undo() { return m_undo; }
    const ClipboardUndo& undo() const { return m_undo; }
    ClipboardItemActions& itemActions() { return m_actions; }
    SiteIcons& siteIcons() const { return *m_siteIcons; }

private:
    // The entry as the window's item operations see it: the sandbox's during
    // a test, else the whole stored entry.
    std::optional<host::ClipboardItem> readItem(std::int64_t itemId) const;
    DatabaseManager& database() const;

    ItemList m_list;
    ClipboardSandbox m_sandbox;
    core::ObserverToken m_captureObserver = 0;
    // Held apart: a preview, though it changes nothing of the app, may start a fetch.
    std::unique_ptr<SiteIcons> m_siteIcons;
    ItemPreview m_preview;
    ClipboardAppSettings m_settings;
    ClipboardUndo m_undo;
    ClipboardItemActions m_actions;
    ClipboardEdits m_edits;
    LateCopiesNotice m_lateCopies;
    PasteFormats m_pasteFormats;
    ClipboardCalls m_calls;

    core::WeakPtrFactory<ClipboardApp> m_weakFactory { this };
};

} // namespace clipboard
