#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

// What an app is called and shown as: the person's settings first, then the
// app's manifest (read afresh on every call), then its built-in kind.
class AppNames {
public:
    static constexpr std::size_t kManifestNameLength = 40; // characters
    static constexpr const char* kNewAppTitle = "New app";
    static constexpr const char* kDefaultLanguage = "en";

    AppNames(std::string appId, std::filesystem::path folder);

    // The manifest's "name", else its "kind": the first that is a non-blank
    // string, trimmed and cut to its first 40 characters.
    std::optional<std::string> manifestName() const;
    // The manifest name, else "New app" for the general-purpose kind, else
    // the kind's name with the copy number from 2 on ("Notes 2").
    std::string appTitle() const;
    // The settings' "name" as stored, else the manifest name, else the title.
    std::string appName() const;
    // The settings' icon symbol, else (also for the picture) the kind's icon.
    std::string appIconName() const;

    // The automatic engine choice, told whether the manifest asks for the stronger model.
    using EngineChoice = std::function<std::optional<std::string>(bool wantsStrongAI)>;
    // The settings' "aiEngine" when it is among the engines apps can use now,
    // else the automatic choice.
    std::optional<std::string> appAIEngine(const std::vector<std::string>& usableEngines,
        const EngineChoice& automaticChoice) const;
    // The manifest's "ai" is exactly "strong".
    bool manifestWantsStrongAI() const;
    // The manifest's "language" trimmed of spaces and tabs (not line breaks),
    // else "en".
    std::string appLanguage() const;

private:
    std::string m_appId;
    std::filesystem::path m_folder;
};

} // namespace host
