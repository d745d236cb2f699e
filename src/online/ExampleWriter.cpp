#include "online/ExampleWriter.h"

#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/RelativePath.h"
#include "core/Template.h"
#include "host/AppManifest.h"
#include "registry/AppFolderScan.h"

#include <nlohmann/json.hpp>

namespace online {

namespace fs = std::filesystem;

void writeExampleFiles(const Examples::Example& example, const fs::path& appFolder)
{
    const auto& identity = core::Identity::shared();
    std::error_code ignored;
    fs::create_directories(appFolder, ignored);
    for (const auto& [path, text] : example.files) {
        auto inside = core::pathInsideFolder(path);
        if (!inside)
            continue;
        auto target = appFolder / *inside;
        fs::create_directories(target.parent_path(), ignored);
        auto filled = text;
        core::replaceAll(filled, "{{brand}}", identity.appDisplayName());
        core::replaceAll(filled, "{{scheme}}", identity.appURLScheme());
        core::replaceAll(filled, "{{api}}", identity.bridgeAPIName());
        (void)core::writeFileAtomically(target, filled);
    }

    auto manifestPath = registry::appManifestURL(appFolder);
    auto manifest = nlohmann::json(host::AppManifest::read(appFolder).object());
    if (!manifest.is_object())
        manifest = nlohmann::json::object();
    manifest["example"] = example.id;
    manifest["kind"] = example.kind;
    manifest["category"] = example.category;
    // Keys sorted (the object keeps them so), two-space indent; atomically, so
    // a crash mid-write leaves the old manifest rather than half a file.
    (void)core::writeFileAtomically(manifestPath, manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

} // namespace online
