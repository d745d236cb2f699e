#include "clipboard/FeatureFlags.h"

#include "core/Environment.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace clipboard {

namespace {

struct FlagInfo {
    FeatureFlag flag;
    std::string_view key;
    std::string_view title;
    bool defaultValue;
};

constexpr std::array<FlagInfo, 14> kFlags { {
    { FeatureFlag::DefaultShortcut, "feature_default_shortcut", "Ctrl+Shift+V", true },
    { FeatureFlag::DoubleTapCmd, "feature_double_tap_cmd", "Double-tap Ctrl", false },
    { FeatureFlag::CustomShortcut, "feature_custom_shortcut", "Custom shortcut", false },
    { FeatureFlag::KeyClick, "feature_key_click", "Key + Click", false },
    { FeatureFlag::SplitTexts, "feature_split_texts", "Split texts", false },
    { FeatureFlag::MultipasteQueue, "feature_multipaste_queue", "Multipaste queue", true },
    { FeatureFlag::AutoQueue, "feature_auto_queue", "Autopaste", false },
    { FeatureFlag::HelpMessages, "feature_help_messages", "Help messages", true },
    { FeatureFlag::Ocr, "feature_ocr", "Extract text from images", true },
    { FeatureFlag::ShowPreview, "feature_show_preview", "Show preview on hover", true },
    { FeatureFlag::ShowPinButton, "feature_show_pin_button", "Pin button", true },
    { FeatureFlag::ShowRenameButton, "feature_show_rename_button", "Rename items", true },
    { FeatureFlag::ShowDeleteButton, "feature_show_delete_button", "Delete items", true },
    { FeatureFlag::ShowMenuBarIcon, "feature_show_menu_bar_icon", "Show menu bar icon", true },
} };

constexpr std::array<FeatureFlag, 14> kAllFlags = [] {
    std::array<FeatureFlag, 14> flags {};
    for (size_t i = 0; i < kFlags.size(); ++i)
        flags[i] = kFlags[i].flag;
    return flags;
}();

const FlagInfo& info(FeatureFlag flag)
{
    return kFlags[static_cast<size_t>(flag)];
}

constexpr const char* kOptionClickKey = "feature_option_click";

const char* onOff(bool value)
{
    return value ? "ON" : "OFF";
}

} // namespace

static_assert([] {
    for (size_t i = 0; i < kFlags.size(); ++i) {
        if (static_cast<size_t>(kFlags[i].flag) != i)
            return false;
    }
    return true;
}());

std::span<const FeatureFlag> allFeatureFlags()
{
    return kAllFlags;
}

std::string_view featureFlagKey(FeatureFlag flag)
{
    return info(flag).key;
}

std::string_view featureFlagTitle(FeatureFlag flag)
{
    return info(flag).title;
}

bool featureFlagDefault(FeatureFlag flag)
{
    return info(flag).defaultValue;
}

std::optional<FeatureFlag> featureFlagFromKey(std::string_view key)
{
    for (const auto& entry : kFlags) {
        if (entry.key == key)
            return entry.flag;
    }
    return std::nullopt;
}

const void* featureFlagObject(FeatureFlag flag)
{
    return &info(flag);
}

FeatureFlags::FeatureFlags(core::Environment& environment)
    : m_environment(environment)
{
    migrateOptionClick();
}

FeatureFlags& FeatureFlags::shared()
{
    return core::env().shared<FeatureFlags>();
}

bool FeatureFlags::isEnabled(FeatureFlag flag) const
{
    auto stored = m_environment.defaults().value(std::string(featureFlagKey(flag)));
    if (stored.is_boolean())
        return stored.get<bool>();
    if (stored.is_number())
        return stored.get<double>() != 0;
    return featureFlagDefault(flag);
}

void FeatureFlags::setFeatureFlag(FeatureFlag flag, bool enabled)
{
    bool current = isEnabled(flag);
    if (current == enabled)
        return;
    auto& defaults = m_environment.defaults();
    auto key = std::string(featureFlagKey(flag));
    defaults.set(key, enabled);
    defaults.flush();
    core::logLine("🚩 FeatureFlag '" + std::string(featureFlagTitle(flag)) + "' changed: " + onOff(current) + " → " + onOff(enabled));
    m_environment.notifications().post(kFeatureFlagsDidChange, featureFlagObject(flag), nlohmann::json { { "flag", key } });
}

void FeatureFlags::migrateOptionClick()
{
    auto& defaults = m_environment.defaults();
    if (!defaults.has(kOptionClickKey))
        return;
    bool value = defaults.boolean(kOptionClickKey);
    defaults.set(std::string(featureFlagKey(FeatureFlag::KeyClick)), value);
    defaults.remove(kOptionClickKey);
    core::logLine(std::string("🚩 Migrated optionClick -> keyClick: ") + onOff(value));
}

} // namespace clipboard
