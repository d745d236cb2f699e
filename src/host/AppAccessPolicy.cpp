#include "host/AppAccessPolicy.h"

#include "host/HTMLExperienceWindowController.h"
#include "host/OfflineRule.h"
#include "host/ZelkWebView.h"
#include "platform/WebView.h"

namespace host {

bool AppAccessPolicy::hasAccess(const HTMLExperienceWindowController&, const std::string&) const
{
    return false;
}

void AppAccessPolicy::applyOfflineRule(HTMLExperienceWindowController& controller)
{
    const auto& list = OfflineRule::shared().list();
    if (!list || controller.offlineApplied())
        return;
    for (auto* view : controller.pageViews())
        view->view().addContentRuleList(list);
    controller.setOfflineApplied(true);
}

bool AppAccessPolicy::mayLoadPages(const HTMLExperienceWindowController&) const
{
    return static_cast<bool>(OfflineRule::shared().list());
}

} // namespace host
