#include "host/StoreEventFeed.h"

#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "registry/Projects.h"

#include <nlohmann/json.hpp>

namespace host {

namespace {

std::vector<HTMLExperienceWindowController*> storeEventRecipients(HTMLExperienceWindowController& writer)
{
    auto project = registry::projectOfApp(writer.appId());
    if (!project)
        return { &writer };
    std::vector<HTMLExperienceWindowController*> recipients;
    for (const auto& appId : registry::projectPieces(*project)) {
        if (appId == writer.appId())
            recipients.push_back(&writer);
        else if (auto* controller = AppControllers::shared().appController(appId))
            recipients.push_back(controller);
    }
    return recipients;
}

} // namespace

void storeEventFeed(HTMLExperienceWindowController& writer, const std::string& collection, const std::string& id,
    const std::string& change, const ZelkWebView* toldItself)
{
    nlohmann::json detail = { { "collection", collection }, { "id", id }, { "change", change } };
    for (auto* recipient : storeEventRecipients(writer)) {
        for (auto* view : recipient->pageViews())
            if (view && view != toldItself)
                recipient->sendPageEvent("store", detail, view);
    }
}

} // namespace host
