#include "online/Catalog.h"

#include "core/Environment.h"
#include "core/Log.h"
#include "core/Resources.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

namespace online {

namespace {

using nlohmann::json;

// Digits with an optional leading sign, within range.
std::optional<std::int64_t> wholeNumber(std::string_view part)
{
    bool negative = part.starts_with('-');
    auto digits = part.starts_with('+') || negative ? part.substr(1) : part;
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::string text = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || rest != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::int64_t> versionParts(std::string_view text)
{
    std::vector<std::int64_t> parts;
    size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('.', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto part = text.substr(start, end - start);
        if (!part.empty())
            parts.push_back(wholeNumber(part).value_or(0));
        start = end + 1;
    }
    return parts;
}

SignedFileKind catalogKind(Catalog& catalog)
{
    return {
        .word = "catalog",
        .remoteName = "catalog.json",
        .cacheName = "catalog-release.json",
        .readCached = [](const std::string& bytes, json& dictionary) { return decodeCatalog(bytes, dictionary); },
        .judge = [](const std::string& bytes, json& dictionary) { return decodeCatalog(bytes, dictionary) ? Verdict::Install : Verdict::Drop; },
        .fallback = [&catalog](json& dictionary) { dictionary = catalog.resourceCatalog(); },
        .installed =
            [](const json& installed) {
                core::logLine("Orvane catalog (release): " + std::to_string(installed.at("examples").size()) + " apps in use");
            },
    };
}

} // namespace

bool decodeCatalog(std::string_view bytes, json& catalog)
{
    auto parsed = json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return false;
    auto examples = parsed.find("examples");
    if (examples == parsed.end() || !examples->is_object())
        return false;
    auto schema = parsed.find("schema");
    if (schema != parsed.end() && schema->is_number_integer()) {
        bool newer = schema->is_number_unsigned() ? schema->get<std::uint64_t>() >= 2 : schema->get<std::int64_t>() >= 2;
        if (newer)
            return false;
    }
    catalog = std::move(parsed);
    return true;
}

bool versionAtLeast(std::string_view a, std::string_view b)
{
    auto left = versionParts(a);
    auto right = versionParts(b);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        auto x = i < left.size() ? left[i] : 0;
        auto y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x > y;
    }
    return true;
}

Catalog::Catalog(core::Environment& environment)
    : m_file(environment, catalogKind(*this))
{
}

Catalog::~Catalog() = default;

Catalog& Catalog::shared()
{
    return core::env().shared<Catalog>();
}

const json& Catalog::currentCatalog()
{
    return m_file.current();
}

const json& Catalog::resourceCatalog()
{
    if (!m_resource) {
        m_resource = std::make_unique<json>();
        auto text = core::resource("examples.json");
        if (!text || !decodeCatalog(*text, *m_resource))
            *m_resource = json::object();
    }
    return *m_resource;
}

const json& Catalog::catalogConnectors()
{
    const auto& current = currentCatalog();
    if (auto connectors = current.find("connectors"); connectors != current.end() && connectors->is_array())
        return current;
    return resourceCatalog();
}

} // namespace online
