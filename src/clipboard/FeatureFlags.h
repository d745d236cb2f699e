#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace core {
class Environment;
}

namespace clipboard {

// The clipboard list's switches; each is stored under its own raw defaults
// key (a trial run shares them).
enum class FeatureFlag {
    DefaultShortcut,
    DoubleTapCmd,
    CustomShortcut,
    KeyClick,
    SplitTexts,
    MultipasteQueue,
    AutoQueue,
    HelpMessages,
    Ocr,
    ShowPreview,
    ShowPinButton,
    ShowRenameButton,
    ShowDeleteButton,
    ShowMenuBarIcon,
};

// Every flag, in declaration order.
std::span<const FeatureFlag> allFeatureFlags();
std::string_view featureFlagKey(FeatureFlag flag);
// The name the change log line gives.
std::string_view featureFlagTitle(FeatureFlag flag);
bool featureFlagDefault(FeatureFlag flag);
// Exactly one of the keys; none for any other text.
std::optional<FeatureFlag> featureFlagFromKey(std::string_view key);
// The stable object FeatureFlagsDidChange is posted with for the flag.
const void* featureFlagObject(FeatureFlag flag);

// Posted when a flag changes: object featureFlagObject(flag), user info {"flag": key}.
inline constexpr const char* kFeatureFlagsDidChange = "FeatureFlagsDidChange";

// Reads and sets the flags. Its first use carries an old key-click choice
// ("feature_option_click") over once.
class FeatureFlags {
public:
    explicit FeatureFlags(core::Environment& environment);
    static FeatureFlags& shared();

    // The stored choice, else the flag's default.
    bool isEnabled(FeatureFlag flag) const;
    // Stores, writes to disk, logs and posts only when the value changes.
    void setFeatureFlag(FeatureFlag flag, bool enabled);

private:
    void migrateOptionClick();

    core::Environment& m_environment;
};

} // namespace clipboard
