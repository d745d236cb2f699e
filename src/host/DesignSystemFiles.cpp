#include "host/DesignSystemFiles.h"

#include "core/ConfinedFile.h"
#include "core/FileUtilities.h"
#include "core/Resources.h"
#include "host/AppManifest.h"
#include "host/IconSet.h"
#include "registry/HostSupportFolder.h"

#include <sys/stat.h>

namespace host {

namespace {

std::string resourceText(std::string_view path)
{
    auto text = core::resource(path);
    return text ? std::string(*text) : std::string();
}

// Writes one of the host's design files unless it already holds `text`. The
// write replaces whatever entry has the name, a link included, and never
// follows one.
void writeSupportFile(const std::filesystem::path& appFolder, const char* name, const std::string& text)
{
    auto folder = registry::hostSupportFolder(appFolder);
    if (!folder)
        return;
    auto current = core::readConfinedFile(*folder, name, core::kAppTextSizeLimit);
    if (current.has_value() && current.value() == text) {
        struct stat info {};
        if (::lstat((*folder / name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return;
    }
    (void)core::writeFileAtomically(*folder / name, text);
}

} // namespace

std::string DesignSystemFiles::designSystemCSS(std::int64_t)
{
    // One version so far.
    return resourceText("design/system-v1.css");
}

bool DesignSystemFiles::isKnownVersion(std::int64_t version)
{
    return version == kFirstVersion;
}

std::int64_t DesignSystemFiles::designVersion(const AppManifest& manifest)
{
    auto design = manifest.design();
    if (design && !design->latest && isKnownVersion(design->version))
        return design->version;
    return kFirstVersion;
}

void DesignSystemFiles::writeSystemCSS(const std::filesystem::path& appFolder, std::int64_t version)
{
    writeSupportFile(appFolder, "system.css", designSystemCSS(version));
}

std::string DesignSystemFiles::kitCSS()
{
    return resourceText("design/kit.css");
}

std::string DesignSystemFiles::defaultPreviewPage()
{
    return resourceText("design/default-preview.html");
}

void DesignSystemFiles::writeKitCSS(const std::filesystem::path& appFolder)
{
    // The whole icon set is read, and let go, only when the folder's copy is
    // of another version: an app's start keeps no catalogue in memory.
    auto text = core::resource(IconSet::kResourceName);
    auto folder = registry::hostSupportFolder(appFolder);
    if (text && folder) {
        auto version = IconSet::resourceVersion(*text);
        auto current = core::readTextFile(*folder / "icons" / "VERSION");
        if (version && current.has_value() && current.value() == *version) {
            writeSupportFile(appFolder, "kit.css", kitCSS());
            return;
        }
    }
    writeKitCSS(appFolder, IconSet(text));
}

void DesignSystemFiles::writeKitCSS(const std::filesystem::path& appFolder, const IconSet& icons)
{
    writeSupportFile(appFolder, "kit.css", kitCSS());
    if (auto folder = registry::hostSupportFolder(appFolder))
        icons.writeIconsFolder(*folder / "icons");
}

} // namespace host
