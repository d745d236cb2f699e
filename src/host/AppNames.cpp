#include "host/AppNames.h"

#include "host/AppManifest.h"
#include "host/ExperienceSettings.h"
#include "registry/AppList.h"
#include "registry/UnicodeText.h"

#include <algorithm>
#include <glib.h>

namespace host {

namespace {

bool isSpaceOrTab(gunichar c)
{
    return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR;
}

// Without spaces and tabs at both ends; line breaks stay.
std::string trimmedOfSpaces(const std::string& text)
{
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    while (begin < end && isSpaceOrTab(g_utf8_get_char(begin)))
        begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* previous = g_utf8_find_prev_char(begin, end);
        if (!previous || !isSpaceOrTab(g_utf8_get_char(previous)))
            break;
        end = previous;
    }
    return std::string(begin, end);
}

} // namespace

AppNames::AppNames(std::string appId, std::filesystem::path folder)
    : m_appId(std::move(appId))
    , m_folder(std::move(folder))
{
}

std::optional<std::string> AppNames::manifestName() const
{
    auto manifest = AppManifest::read(m_folder);
    for (const auto& text : { manifest.name(), manifest.kind() }) {
        if (!text)
            continue;
        auto trimmed = registry::UnicodeText::trimmed(*text);
        if (!trimmed.empty())
            return registry::UnicodeText::prefix(trimmed, kManifestNameLength);
    }
    return std::nullopt;
}

std::string AppNames::appTitle() const
{
    if (auto name = manifestName())
        return *name;
    if (m_appId.rfind("anything", 0) == 0)
        return kNewAppTitle;
    const auto* kind = registry::appKind(m_appId);
    std::string name = kind ? kind->name : m_appId;
    auto number = registry::appCopyNumber(m_appId);
    if (number < 2)
        return name;
    return name + " " + std::to_string(number);
}

std::string AppNames::appName() const
{
    if (auto name = ExperienceSettings(m_appId).appSetting(ExperienceSettings::kName))
        return *name;
    if (auto name = manifestName())
        return *name;
    return appTitle();
}

std::string AppNames::appIconName() const
{
    auto icon = ExperienceSettings(m_appId).appSetting(ExperienceSettings::kIcon);
    if (icon && *icon != ExperienceSettings::kIconImage)
        return *icon;
    const auto* kind = registry::appKind(m_appId);
    return kind ? kind->icon : std::string();
}

std::optional<std::string> AppNames::appAIEngine(const std::vector<std::string>& usableEngines,
    const EngineChoice& automaticChoice) const
{
    auto chosen = ExperienceSettings(m_appId).appSetting(ExperienceSettings::kAIEngine);
    if (chosen && std::find(usableEngines.begin(), usableEngines.end(), *chosen) != usableEngines.end())
        return chosen;
    if (!automaticChoice)
        return std::nullopt;
    return automaticChoice(manifestWantsStrongAI());
}

bool AppNames::manifestWantsStrongAI() const
{
    return AppManifest::read(m_folder).ai() == AppManifest::AIStrength::Strong;
}

std::string AppNames::appLanguage() const
{
    auto language = trimmedOfSpaces(AppManifest::read(m_folder).language());
    return language.empty() ? std::string(kDefaultLanguage) : language;
}

} // namespace host
