#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class ContentRuleList;
class WebView;
} // namespace platform

namespace host {

// Keeps one app's web views in line with its Internet access: an app
// without it has the offline rule in every web view, and when the rule is
// missing its views load no page at all, only a short explanation.
class AccessRule {
public:
    // The compiled offline rule, or none (not compiled yet, or failed).
    using RuleSource = std::function<std::shared_ptr<platform::ContentRuleList>()>;

    // With the current environment's offline rule (OfflineRule::shared()).
    explicit AccessRule(std::string appId);
    AccessRule(std::string appId, RuleSource ruleSource);

    bool hasInternetAccess() const;
    // The rule is in the app's web views (set by applyOfflineRule).
    bool offlineApplied() const { return m_offlineApplied; }
    // The app's pages may load: it has Internet access, or the rule is
    // there to hold them offline.
    bool mayLoadPages() const;

    // Adds the rule to (no Internet access) or removes it from (Internet
    // access) every given web view; absent ones are skipped. Without a rule,
    // the views of an app without Internet access stop and show the blocked
    // page. Answers true when views that showed the blocked page may now have
    // the app's pages again: they need a fresh load, not a reload.
    bool applyOfflineRule(const std::vector<platform::WebView*>& webViews);

    // For a web view made after the others (background page, surface
    // window): adds the rule when the app has no Internet access. Answers
    // whether the view may load its page; when not, it shows the blocked page.
    bool prepareWebView(platform::WebView& webView);

    static const std::string& blockedPageHTML();

private:
    void showBlockedPage(platform::WebView& webView);

    std::string m_appId;
    RuleSource m_ruleSource;
    bool m_offlineApplied = false;
    bool m_showsBlockedPages = false;
};

} // namespace host
