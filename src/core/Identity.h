#pragma once

#include <string>

namespace core {

class Environment;
class InformationFile;

// The values that name the program, read once from the information file.
class Identity {
public:
    explicit Identity(core::Environment& environment);
    explicit Identity(const core::InformationFile& info);

    // The shared one of the current environment.
    static const Identity& shared();

    const std::string& appDisplayName() const { return m_displayName; }
    const std::string& appURLScheme() const { return m_urlScheme; }
    const std::string& bridgeAPIName() const { return m_apiName; }
    bool isProjectsVariant() const { return m_projectsVariant; }
    const std::string& dataFolderName() const { return m_dataFolderName; }
    const std::string& bundleIdentifier() const { return m_bundleIdentifier; }
    const std::string& shortVersion() const { return m_shortVersion; }
    // The keyring service of the person's Anthropic API key (account
    // "default"): the bundle identifier, else "Brenthaw", then
    // ".anthropic-api-key". It has no trial twin.
    const std::string& anthropicKeyService() const { return m_anthropicKeyService; }
    // Makes the page API reachable under bridgeAPIName as well as "zelk".
    const std::string& bridgeAliasScript() const { return m_aliasScript; }

    // The name posted for a registry notification: "ZelkAI…" becomes
    // "ZelkAIProjects…" in the Projects variant; other names stay.
    std::string notificationName(const std::string& baseName) const;

private:
    std::string m_displayName;
    std::string m_urlScheme;
    std::string m_apiName;
    bool m_projectsVariant = false;
    std::string m_dataFolderName;
    std::string m_bundleIdentifier;
    std::string m_shortVersion;
    std::string m_anthropicKeyService;
    std::string m_aliasScript;
};

// The registry notifications' base names.
inline constexpr const char* kActivityChanged = "ZelkAIActivityChanged";
inline constexpr const char* kAppDidShow = "ZelkAIAppDidShow";
inline constexpr const char* kAppOnOffChanged = "ZelkAIAppOnOffChanged";
inline constexpr const char* kPiecesChanged = "ZelkAIPiecesChanged";
inline constexpr const char* kAppDidSelect = "ZelkAIAppDidSelect";
inline constexpr const char* kPermissionsDidChange = "ZelkAIPermissionsDidChange";
inline constexpr const char* kAppearanceDidChange = "ZelkAIAppearanceDidChange";

} // namespace core
