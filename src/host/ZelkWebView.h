#pragma once

#include "core/WeakPtr.h"
#include "host/EditingWebView.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

// The web view of every app page. Besides the platform view it keeps the
// page key of its current load: the bridge script of the main frame holds it
// and the host accepts a page message only when it carries it.
class ZelkWebView final : public EditingWebView {
public:
    struct Point {
        double x = 0, y = 0;
    };

    explicit ZelkWebView(std::unique_ptr<platform::WebView> view);
    ~ZelkWebView() override;

    // A click makes the view's panel key.
    bool becomesKeyOnClick() const { return m_becomesKeyOnClick; }
    void setBecomesKeyOnClick(bool value) { m_becomesKeyOnClick = value; }

    // Files the person dropped on the page, with the drop point in the view.
    std::function<void(const std::vector<std::filesystem::path>& files, Point point)> onFilesDropped;

    // The bridge scripts and the "zelk" handler are installed.
    bool hasBridge() const { return m_hasBridge; }
    void setHasBridge(bool value) { m_hasBridge = value; }
    // The app kind's own script is added after the bridge scripts.
    bool carriesAppScript() const { return m_carriesAppScript; }
    void setCarriesAppScript(bool value) { m_carriesAppScript = value; }

    // A fresh random key for the next load; the old one stops being accepted.
    const std::string& renewPageKey();
    const std::string& pageKey() const { return m_pageKey; }
    // Compares in constant time; an empty key never matches.
    bool acceptsPageKey(const std::string& key) const;

    core::WeakPtr<ZelkWebView> weakPtr() const { return m_weakFactory.makeWeakPtr(); }

private:
    bool m_becomesKeyOnClick = true;
    bool m_hasBridge = false;
    bool m_carriesAppScript = false;
    std::string m_pageKey;
    core::WeakPtrFactory<ZelkWebView> m_weakFactory { this };
};

} // namespace host
