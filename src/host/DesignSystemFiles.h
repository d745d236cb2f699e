#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace host {

class AppManifest;
class IconSet;

// The design-system style sheet that app pages link as ".support/system.css",
// one text per design version, and the kit style sheet ".support/kit.css".
class DesignSystemFiles {
public:
    static constexpr std::int64_t kFirstVersion = 1;

    // The text of a design version; the first version's for an unknown one.
    static std::string designSystemCSS(std::int64_t version);
    static bool isKnownVersion(std::int64_t version);
    // The version the manifest's "design" names when it is a known one, else 1.
    static std::int64_t designVersion(const AppManifest& manifest);
    // Writes ".support/system.css" of that version, creating ".support";
    // a file that already holds the text is left alone. Errors are ignored.
    static void writeSystemCSS(const std::filesystem::path& appFolder, std::int64_t version);

    static std::string kitCSS();
    // The program's own preview page, shown when an app's preview.html does
    // not start; a template with the default files' placeholders.
    static std::string defaultPreviewPage();
    // Writes ".support/kit.css", creating ".support", and the icons folder
    // ".support/icons" when it is not current. Errors are ignored.
    static void writeKitCSS(const std::filesystem::path& appFolder);
    static void writeKitCSS(const std::filesystem::path& appFolder, const IconSet& icons);
};

} // namespace host
