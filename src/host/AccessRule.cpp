#include "host/AccessRule.h"

#include "core/Log.h"
#include "host/ExperienceSettings.h"
#include "host/OfflineRule.h"
#include "platform/WebView.h"

namespace host {

AccessRule::AccessRule(std::string appId)
    : AccessRule(std::move(appId), [] { return OfflineRule::shared().list(); })
{
}

AccessRule::AccessRule(std::string appId, RuleSource ruleSource)
    : m_appId(std::move(appId))
    , m_ruleSource(std::move(ruleSource))
{
}

bool AccessRule::hasInternetAccess() const
{
    return ExperienceSettings(m_appId).hasAccess("internet");
}

bool AccessRule::mayLoadPages() const
{
    return m_ruleSource() || hasInternetAccess();
}

bool AccessRule::applyOfflineRule(const std::vector<platform::WebView*>& webViews)
{
    bool offline = !hasInternetAccess();
    auto rule = m_ruleSource();
    if (offline && !rule) {
        core::logLine("ZelkAI: no offline rule for " + m_appId + ", which has no Internet access: its pages stay closed");
        for (auto* view : webViews)
            if (view)
                showBlockedPage(*view);
        m_offlineApplied = false;
        return false;
    }
    // Every view, also one made since the last change, ends up in line.
    for (auto* view : webViews) {
        if (!view)
            continue;
        view->removeAllContentRuleLists();
        if (offline)
            view->addContentRuleList(rule);
    }
    m_offlineApplied = offline;
    bool needsLoad = m_showsBlockedPages;
    m_showsBlockedPages = false;
    return needsLoad;
}

bool AccessRule::prepareWebView(platform::WebView& webView)
{
    if (hasInternetAccess())
        return true;
    if (auto rule = m_ruleSource()) {
        webView.addContentRuleList(rule);
        return true;
    }
    core::logLine("ZelkAI: no offline rule for " + m_appId + ", which has no Internet access: a page stays closed");
    showBlockedPage(webView);
    return false;
}

const std::string& AccessRule::blockedPageHTML()
{
    static const std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Not opened</title></head>"
                                    "<body style=\"font: 13px sans-serif; margin: 24px; color: #555\">"
                                    "<p>This app has no Internet access, and the block that keeps it offline could not "
                                    "be set up, so the app was not opened.</p></body></html>";
    return html;
}

void AccessRule::showBlockedPage(platform::WebView& webView)
{
    webView.stopLoading();
    webView.removeAllContentRuleLists();
    webView.loadHTMLString(blockedPageHTML());
    m_showsBlockedPages = true;
}

} // namespace host
