#include "builder/TestToolCatalogue.h"

#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Resources.h"
#include "core/Template.h"

#include <nlohmann/json.hpp>

#include <map>

namespace builder {

namespace {

constexpr const char* kCatalogueResource = "builder/test-tools.json";
// The server's name in mcp.json is the middle of the names the agent sees.
constexpr const char* kToolNamePrefix = "mcp__app__";

} // namespace

TestToolCatalogue::TestToolCatalogue(core::Environment&)
    : TestToolCatalogue(core::Identity::shared())
{
}

TestToolCatalogue::TestToolCatalogue(const core::Identity& identity)
    : m_list(std::make_unique<nlohmann::json>(nlohmann::json::array()))
{
    // The catalogue is part of the program: a resource that fails to parse is a build fault.
    auto text = core::resource(kCatalogueResource);
    auto entries = nlohmann::json::parse(text.value_or(std::string_view {}), nullptr, false);
    if (!entries.is_array())
        return;
    const std::map<std::string, std::string> identityValues {
        { "api", identity.bridgeAPIName() },
        { "brand", identity.appDisplayName() },
    };
    for (auto& entry : entries) {
        auto& description = entry["description"];
        if (description.is_string())
            description = core::fillTemplate(description.get<std::string>(), identityValues);
        const auto& name = entry["name"];
        if (name.is_string())
            m_names.push_back(kToolNamePrefix + name.get<std::string>());
        m_list->push_back(std::move(entry));
    }
}

TestToolCatalogue::~TestToolCatalogue() = default;

const TestToolCatalogue& TestToolCatalogue::shared()
{
    return core::env().shared<TestToolCatalogue>();
}

const nlohmann::json& testToolList()
{
    return TestToolCatalogue::shared().list();
}

std::vector<std::string> testToolNames()
{
    return TestToolCatalogue::shared().names();
}

} // namespace builder
