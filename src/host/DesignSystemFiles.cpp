#include "host/DesignSystemFiles.h"

#include "core/FileUtilities.h"
#include "core/Resources.h"
#include "host/AppManifest.h"
#include "registry/AppFolderScan.h"

namespace host {

namespace {

std::string resourceText(std::string_view path)
{
    auto text = core::resource(path);
    return text ? std::string(*text) : std::string();
}

std::filesystem::path supportFolder(const std::filesystem::path& appFolder)
{
    auto folder = appFolder / registry::kSupportFolderName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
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
    auto file = supportFolder(appFolder) / "system.css";
    auto text = designSystemCSS(version);
    auto current = core::readTextFile(file);
    if (current.has_value() && current.value() == text)
        return;
    (void)core::writeFileAtomically(file, text);
}

std::string DesignSystemFiles::kitCSS()
{
    return resourceText("design/kit.css");
}

void DesignSystemFiles::writeKitCSS(const std::filesystem::path& appFolder)
{
    (void)core::writeFileAtomically(supportFolder(appFolder) / "kit.css", kitCSS());
}

} // namespace host
