#include "connections/KnownServices.h"

#include "connections/AccountProvider.h"
#include "connections/ParsedUrl.h"
#include "core/AsciiText.h"
#include "core/IsoDate.h"
#include "online/Catalog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string_view>

namespace connections {

namespace {

using nlohmann::json;

// Host labels that never name the service.
constexpr std::array<std::string_view, 4> kGenericLabels = { "mcp", "api", "www", "ai" };
constexpr std::string_view kBlank = " \t\n\r\v\f";

std::optional<std::string> text(const json& connector, const char* key)
{
    auto found = connector.find(key);
    if (found == connector.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<Known> decodeConnector(const json& connector)
{
    auto id = text(connector, "id");
    auto name = text(connector, "name");
    if (!id || !name)
        return std::nullopt;
    Known known;
    known.id = std::move(*id);
    known.name = std::move(*name);
    known.mcp = text(connector, "mcp");
    if (!known.mcp && !builtInProviders().contains(known.id))
        return std::nullopt;
    known.about = text(connector, "about").value_or("");
    known.category = text(connector, "category").value_or("");
    known.domain = text(connector, "domain");
    if (auto popular = connector.find("popular"); popular != connector.end() && popular->is_number())
        known.popular = popular->get<int>();
    if (auto added = text(connector, "added_at"))
        known.added = core::parseInternetDateTime(*added);
    return known;
}

std::optional<std::string> hostOf(const std::string& address)
{
    auto url = parsedUrl(address);
    return url ? url->host() : std::nullopt;
}

// The word of a host that names its service: the second-to-last label left
// once the generic ones are gone, the only one left, or the whole host.
std::string serviceWord(const std::string& host)
{
    std::vector<std::string> labels;
    size_t start = 0;
    while (start <= host.size()) {
        size_t dot = std::min(host.find('.', start), host.size());
        std::string label = host.substr(start, dot - start);
        if (!label.empty() && std::find(kGenericLabels.begin(), kGenericLabels.end(), label) == kGenericLabels.end())
            labels.push_back(std::move(label));
        start = dot + 1;
    }
    if (labels.size() >= 2)
        return labels[labels.size() - 2];
    return labels.empty() ? host : labels.front();
}

} // namespace

std::vector<Known> knownServicesIn(const json& catalog)
{
    auto connectors = catalog.find("connectors");
    if (connectors == catalog.end() || !connectors->is_array()
        || !std::all_of(connectors->begin(), connectors->end(), [](const json& item) { return item.is_object(); }))
        return {};
    std::vector<Known> known;
    for (const auto& connector : *connectors)
        if (auto decoded = decodeConnector(connector))
            known.push_back(std::move(*decoded));
    return known;
}

std::vector<Known> knownServices()
{
    return knownServicesIn(online::Catalog::shared().catalogConnectors());
}

std::vector<std::string> serviceCategoriesIn(const json& catalog)
{
    auto categories = catalog.find("categories");
    if (categories == catalog.end() || !categories->is_array()
        || !std::all_of(categories->begin(), categories->end(), [](const json& item) { return item.is_string(); }))
        return {};
    return categories->get<std::vector<std::string>>();
}

std::vector<std::string> serviceCategories()
{
    return serviceCategoriesIn(online::Catalog::shared().catalogConnectors());
}

std::optional<Known> knownServiceForAddressIn(const std::string& typed, const std::vector<Known>& known)
{
    auto first = typed.find_first_not_of(kBlank);
    if (first == std::string::npos)
        return std::nullopt;
    std::string address = typed.substr(first, typed.find_last_not_of(kBlank) - first + 1);
    // The scheme as typed: "HTTPS:" is not taken.
    if (!address.starts_with("https:"))
        return std::nullopt;
    auto host = hostOf(address);
    if (!host || host->find('.') == std::string::npos)
        return std::nullopt;
    for (const auto& service : known)
        if (service.mcp && hostOf(*service.mcp) == host)
            return service;
    std::string word = serviceWord(*host);
    Known made;
    made.id = "mcp-" + core::asciiLowered(word);
    made.name = word;
    if (!made.name.empty() && made.name[0] >= 'a' && made.name[0] <= 'z')
        made.name[0] = static_cast<char>(made.name[0] - 'a' + 'A');
    made.mcp = address;
    return made;
}

std::optional<Known> knownServiceForAddress(const std::string& typed)
{
    return knownServiceForAddressIn(typed, knownServices());
}

} // namespace connections
