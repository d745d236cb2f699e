#include "host/AppGuide.h"

#include "core/Resources.h"

namespace host {

const std::array<std::pair<std::string_view, AppGuide::Field>, 12>& AppGuide::fields()
{
    static const std::array<std::pair<std::string_view, Field>, 12> table { {
        { "what", &AppGuide::what },
        { "defaultBehavior", &AppGuide::defaultBehavior },
        { "featureHooks", &AppGuide::featureHooks },
        { "testData", &AppGuide::testData },
        { "dataRule", &AppGuide::dataRule },
        { "apiRows", &AppGuide::apiRows },
        { "mainEvents", &AppGuide::mainEvents },
        { "previewEvents", &AppGuide::previewEvents },
        { "overlayEvents", &AppGuide::overlayEvents },
        { "keyboard", &AppGuide::keyboard },
        { "storeNote", &AppGuide::storeNote },
        { "extra", &AppGuide::extra },
    } };
    return table;
}

AppGuide AppGuide::ofKind(std::string_view kindId)
{
    AppGuide guide;
    for (const auto& [name, field] : fields()) {
        auto text = core::resource("guides/" + std::string(kindId) + "/" + std::string(name) + ".md");
        if (text)
            guide.*field = std::string(*text);
    }
    return guide;
}

} // namespace host
