#include "support/PageEvents.h"

namespace test {

std::vector<nlohmann::json> pageEventDetails(const std::vector<std::string>& evaluatedScripts, std::string_view name)
{
    const std::string marker = "\"zelk:" + std::string(name) + "\", {detail: [";
    std::vector<nlohmann::json> events;
    for (const auto& script : evaluatedScripts) {
        auto at = script.find(marker);
        if (at == std::string::npos)
            continue;
        auto start = script.find('[', at);
        auto end = script.rfind("][0]");
        events.push_back(nlohmann::json::parse(script.substr(start, end - start + 1))[0]);
    }
    return events;
}

} // namespace test
