#include "host/AutomationApps.h"

#include "host/ExperienceSettings.h"

#include <algorithm>

namespace host {

std::vector<std::string> automationAppsOf(const ExperienceSettings& settings)
{
    auto text = settings.appSetting(ExperienceSettings::kAutomationApps).value_or("");
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        auto end = std::min(text.find('\n', start), text.size());
        if (end > start)
            names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

} // namespace host
