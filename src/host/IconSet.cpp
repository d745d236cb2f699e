#include "host/IconSet.h"

#include "core/FileUtilities.h"
#include "core/Log.h"
#include "core/ParseJson.h"
#include "core/Resources.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <regex>

namespace host {

namespace {

static_assert(IconSet::kOpeningTag.size() == 181);

std::string joined(const std::vector<std::string>& words, std::string_view separator)
{
    std::string text;
    for (const auto& word : words) {
        if (!text.empty())
            text += separator;
        text += word;
    }
    return text;
}

} // namespace

const IconSet& IconSet::shared()
{
    static const IconSet set(core::resource(kResourceName));
    return set;
}

IconSet::IconSet(std::optional<std::string_view> resourceText)
{
    if (!resourceText)
        return;
    auto parsed = core::parseJson(*resourceText);
    if (!parsed.has_value() || !parsed.value().is_object()) {
        core::logLine("The icon set does not read as a JSON object; there are no icons");
        return;
    }
    const auto& json = parsed.value();
    if (auto version = json.find("version"); version != json.end() && version->is_string())
        m_version = version->get<std::string>();
    if (auto license = json.find("license"); license != json.end() && license->is_string())
        m_license = license->get<std::string>();

    auto icons = json.find("icons");
    bool allStrings = icons != json.end() && icons->is_object();
    if (allStrings) {
        for (const auto& [name, body] : icons->items())
            allStrings = allStrings && body.is_string();
    }
    if (allStrings) {
        m_hasIcons = true;
        for (const auto& [name, body] : icons->items())
            m_icons.emplace(name, body.get<std::string>());
    }

    if (auto tags = json.find("tags"); tags != json.end() && tags->is_object()) {
        for (const auto& [name, words] : tags->items()) {
            if (!words.is_array())
                continue;
            auto& list = m_tags[name];
            for (const auto& word : words)
                if (word.is_string())
                    list.push_back(word.get<std::string>());
        }
    }

    if (auto aliases = json.find("aliases"); aliases != json.end() && aliases->is_object()) {
        for (const auto& [name, icon] : aliases->items())
            if (icon.is_string() && m_icons.contains(icon.get<std::string>()))
                m_aliases.emplace(name, icon.get<std::string>());
    }

    static const std::regex pathData(R"re(\bd="([^"]+)")re", std::regex::ECMAScript);
    for (const auto& [name, body] : m_icons) {
        for (auto match = std::sregex_iterator(body.begin(), body.end(), pathData); match != std::sregex_iterator(); ++match)
            m_nativePaths.insert((*match)[1].str());
    }
    if (auto paths = json.find("nativePaths"); paths != json.end() && paths->is_array()) {
        for (const auto& path : *paths)
            if (path.is_string())
                m_nativePaths.insert(path.get<std::string>());
    }
}

std::map<std::string, std::string> IconSet::iconSVG(const std::vector<std::string>& names) const
{
    std::map<std::string, std::string> bodies;
    for (const auto& name : names) {
        auto icon = m_icons.find(name);
        if (icon == m_icons.end()) {
            if (auto alias = m_aliases.find(name); alias != m_aliases.end())
                icon = m_icons.find(alias->second);
        }
        if (icon != m_icons.end())
            bodies.emplace(name, icon->second);
    }
    return bodies;
}

std::vector<IconSet::Entry> IconSet::searchIcons() const
{
    std::vector<Entry> entries;
    entries.reserve(m_icons.size());
    for (const auto& [name, body] : m_icons) {
        auto tags = m_tags.find(name);
        entries.push_back({ name, body, tags == m_tags.end() ? std::string() : joined(tags->second, " ") });
    }
    return entries;
}

std::string IconSet::iconFile(std::string_view body)
{
    std::string file(kOpeningTag);
    file += body;
    file += "</svg>\n";
    return file;
}

std::string IconSet::indexText() const
{
    std::string text;
    for (const auto& [name, body] : m_icons) {
        auto tags = m_tags.find(name);
        text += name + ": " + (tags == m_tags.end() ? std::string() : joined(tags->second, ", ")) + "\n";
    }
    return text;
}

void IconSet::writeIconsFolder(const std::filesystem::path& folder) const
{
    if (!m_version || !m_hasIcons)
        return;
    auto current = core::readTextFile(folder / "VERSION");
    if (current.has_value() && current.value() == *m_version)
        return;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    for (const auto& [name, body] : m_icons) {
        std::ofstream file(folder / (name + ".svg"), std::ios::binary | std::ios::trunc);
        file << iconFile(body);
    }
    (void)core::writeFileAtomically(folder / "INDEX.txt", indexText());
    (void)core::writeFileAtomically(folder / "LICENSE", m_license);
    (void)core::writeFileAtomically(folder / "VERSION", *m_version);
}

std::optional<std::string> IconSet::iconBody(std::string_view resourceText, const std::string& name)
{
    using Json = nlohmann::json;
    // Keeps the top-level "icons" and "aliases" and, inside them, only the
    // entries named `wanted`.
    auto read = [&resourceText](const std::string& wanted) {
        Json::parser_callback_t keep = [&wanted](int depth, Json::parse_event_t event, Json& parsed) {
            if (event != Json::parse_event_t::key)
                return true;
            if (depth == 1)
                return parsed == "icons" || parsed == "aliases";
            return depth != 2 || parsed == wanted;
        };
        return Json::parse(resourceText.begin(), resourceText.end(), keep, false);
    };
    auto member = [](const Json& json, const char* group, const std::string& key) -> const Json* {
        if (!json.is_object() || !json.contains(group) || !json[group].is_object() || !json[group].contains(key))
            return nullptr;
        return &json[group][key];
    };
    auto json = read(name);
    if (json.is_discarded())
        return std::nullopt;
    if (const auto* body = member(json, "icons", name))
        return body->is_string() ? std::optional<std::string>(body->get<std::string>()) : std::nullopt;
    const auto* alias = member(json, "aliases", name);
    if (!alias || !alias->is_string())
        return std::nullopt;
    auto target = alias->get<std::string>();
    json = read(target);
    if (const auto* body = member(json, "icons", target); body && body->is_string())
        return body->get<std::string>();
    return std::nullopt;
}

std::optional<std::string> IconSet::resourceVersion(std::string_view resourceText)
{
    using Json = nlohmann::json;
    Json::parser_callback_t keep = [](int depth, Json::parse_event_t event, Json& parsed) {
        return event != Json::parse_event_t::key || depth != 1 || parsed == "version";
    };
    auto json = Json::parse(resourceText.begin(), resourceText.end(), keep, false);
    if (!json.is_object() || !json.contains("version") || !json["version"].is_string())
        return std::nullopt;
    return json["version"].get<std::string>();
}

std::optional<std::string> iconImageSVG(std::string_view name)
{
    // A window's buttons want an icon or two: those are read one by one, so
    // that the whole set is in memory only once a page lists it. Past a few
    // names (a page's menu items), the set is read once instead.
    constexpr size_t kNamesReadAlone = 8;
    static std::mutex mutex;
    static std::map<std::string, std::optional<std::string>, std::less<>> readAlone;
    std::optional<std::string> body;
    {
        std::lock_guard lock(mutex);
        if (auto it = readAlone.find(name); it != readAlone.end()) {
            body = it->second;
        } else if (readAlone.size() < kNamesReadAlone) {
            auto text = core::resource(IconSet::kResourceName);
            body = text ? IconSet::iconBody(*text, std::string(name)) : std::nullopt;
            readAlone.emplace(std::string(name), body);
        } else {
            auto bodies = IconSet::shared().iconSVG({ std::string(name) });
            if (auto it = bodies.find(std::string(name)); it != bodies.end())
                body = it->second;
        }
    }
    if (!body)
        return std::nullopt;
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" "
           "stroke=\"black\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
        + *body + "</svg>";
}

} // namespace host
