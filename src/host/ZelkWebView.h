#pragma once

#include "core/WeakPtr.h"
#include "host/AnswerParts.h"
#include "host/EditingWebView.h"
#include "platform/Window.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

// The web view of every app page. Besides the platform view it keeps the
// page keys: the one the view's scripts carry into the next document, and
// those of the document it holds now, the only ones accepted. The content
// process learns of a new key some time after it is made and reports a
// commit some time after it happened, so a document may hold any key made
// since the last commit was seen: a commit makes all of those the document's,
// and the scripts then get a fresh one.
class ZelkWebView final : public EditingWebView {
public:
    explicit ZelkWebView(std::unique_ptr<platform::WebView> view);
    ~ZelkWebView() override;

    // A click makes the view's panel key.
    bool becomesKeyOnClick() const { return m_becomesKeyOnClick; }
    void setBecomesKeyOnClick(bool value) { m_becomesKeyOnClick = value; }

    // Files the person dropped on the page, with the drop point in the view
    // (origin top-left). The page gets the drop as well.
    std::function<void(const std::vector<std::filesystem::path>& files, platform::Point point)> onFilesDropped;

    // The bridge scripts and the "zelk" handler are installed.
    bool hasBridge() const { return m_hasBridge; }
    void setHasBridge(bool value) { m_hasBridge = value; }
    // The app kind's own script is added after the bridge scripts.
    bool carriesAppScript() const { return m_carriesAppScript; }
    void setCarriesAppScript(bool value) { m_carriesAppScript = value; }

    // The bridge scripts are in place (a view showing an empty page has none).
    bool carriesPageScripts() const { return m_carriesPageScripts; }
    void setCarriesPageScripts(bool value) { m_carriesPageScripts = value; }

    // A fresh random key for the scripts, and so for the next document.
    const std::string& renewScriptKey();
    const std::string& scriptKey() const { return m_scriptKey; }
    // A load committed: the new document holds one of the keys made since the
    // last commit when the scripts ran in it, and no key otherwise; any earlier
    // key is void.
    enum class ScriptsRan { No, Yes };
    void documentCommitted(ScriptsRan scriptsRan);
    // The content process ended: no document, no key.
    void documentEnded();
    // The current document's newest key; empty when it has none.
    const std::string& pageKey() const;
    // Compares in constant time; an empty key never matches.
    bool acceptsPageKey(const std::string& key) const;
    // The scripts swapped at a commit can still reach the document that just
    // committed, when it had not run them yet: a key made since the last
    // commit, on the view's current document, becomes that document's. True
    // when it did; the next document then needs a key of its own.
    bool takeKeyMadeAfterCommit(const std::string& key);
    // The keys of the document the view holds and those a document committed
    // and not yet seen may hold.
    std::vector<std::string> keysInPlay() const;
    // Whether `key` is one of `keys`, compared in constant time.
    static bool keyAmong(const std::string& key, const std::vector<std::string>& keys);
    // Whether the key was that of one of the view's last documents: a page
    // replaced since, whose last messages may still be on their way. It
    // opens nothing; it only tells such a page from a forger.
    bool heldPageKeyBefore(const std::string& key) const;

    // The long answers its page has yet to ask the rest of.
    AnswerParts& answerParts() { return m_answerParts; }

    core::WeakPtr<ZelkWebView> weakPtr() const { return m_weakFactory.makeWeakPtr(); }

private:
    bool m_becomesKeyOnClick = true;
    bool m_hasBridge = false;
    bool m_carriesAppScript = false;
    bool m_carriesPageScripts = false;
    std::string m_scriptKey;
    std::vector<std::string> m_unboundKeys; // made since the last commit, the newest last
    std::vector<std::string> m_pageKeys;
    std::deque<std::string> m_earlierKeys; // the newest last
    AnswerParts m_answerParts;
    core::WeakPtrFactory<ZelkWebView> m_weakFactory { this };
};

} // namespace host
