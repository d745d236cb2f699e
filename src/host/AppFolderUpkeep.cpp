#include "host/AppFolderUpkeep.h"

#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/Template.h"
#include "host/AppManifest.h"
#include "host/AppNames.h"
#include "host/DesignSystemFiles.h"
#include "host/ExampleCatalog.h"
#include "host/ExperienceApp.h"
#include "host/HostServices.h"
#include "registry/AppFolderScan.h"
#include "registry/GitQueue.h"
#include "registry/GitRunner.h"
#include "registry/Projects.h"
#include "registry/Version.h"
#include "registry/Versions.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <glib.h>
#include <regex>

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMainPage = "index.html";
constexpr const char* kBackupPrefix = "index.backup-";
constexpr const char* kDefaultDesignTitle = "New default design for ";
constexpr const char* kDesignPart = "Window";

bool entryExists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A text file of the app folder, read by the confined rule.
std::optional<std::string> readUTF8(const fs::path& folder, const fs::path& relative)
{
    auto text = core::readConfinedFile(folder, relative, core::kAppTextSizeLimit);
    if (!text.has_value() || !g_utf8_validate_len(text.value().data(), text.value().size(), nullptr))
        return std::nullopt;
    return std::move(text).value();
}

// The design rules act only while the manifest has no "design" or asks for the latest.
bool followsLatestDesign(const fs::path& folder)
{
    auto manifest = AppManifest::read(folder);
    if (!manifest.has("design"))
        return true;
    auto design = manifest.design();
    return design && design->latest;
}

// Moves the file to a name that nothing holds yet; an existing file there is
// never replaced.
bool moveWithoutReplacing(const fs::path& from, const fs::path& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

std::string trimmedStart(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\n\r\v\f");
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

} // namespace

AppFolderUpkeep::AppFolderUpkeep(fs::path folder, std::string appId, const ExperienceApp& app)
    : m_folder(std::move(folder))
    , m_appId(std::move(appId))
    , m_app(app)
{
}

fs::path AppFolderUpkeep::repositoryRoot() const
{
    if (auto project = registry::projectOfApp(m_appId))
        return registry::projectFolderURL(*project);
    return m_folder;
}

DefaultFiles AppFolderUpkeep::defaultAppFiles() const
{
    const auto& identity = core::Identity::shared();
    const std::map<std::string, std::string> values = {
        { "support", registry::kSupportFolderName },
        { "brand", identity.appDisplayName() },
        { "scheme", identity.appURLScheme() },
        { "api", identity.bridgeAPIName() },
    };
    DefaultFiles files;
    for (const auto& [name, text] : m_app.defaultFiles())
        files.emplace(name, core::fillTemplate(text, values));
    return files;
}

bool AppFolderUpkeep::isUntouchedDefault(const std::string& fileName) const
{
    return isShippedDefaultFile(fileName, m_folder, m_app.defaultFiles(), m_app.shippedDefaults());
}

bool AppFolderUpkeep::allDefaultsUntouched() const
{
    auto defaults = m_app.defaultFiles();
    return allDefaultFilesShipped(defaults, m_folder, defaults, m_app.shippedDefaults());
}

void AppFolderUpkeep::ensureAppFolder(std::function<void()> versionsRecorded)
{
    std::error_code ec;
    fs::create_directories(m_folder, ec);

    // A customised page of an app without versions is set aside before the
    // default page takes its place.
    auto root = repositoryRoot();
    if (!entryExists(root / ".git") && !allDefaultsUntouched()) {
        auto example = AppManifest::read(m_folder).example();
        bool knownExample = example && HostServices::shared().exampleCatalog().isKnownExample(*example);
        auto page = readUTF8(m_folder, kMainPage);
        if (!knownExample && page && page->find(m_app.defaultMarker()) == std::string::npos) {
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                core::env().loop().wallNow().time_since_epoch()).count();
            auto backup = m_folder / (kBackupPrefix + std::to_string(seconds) + ".html");
            moveWithoutReplacing(m_folder / kMainPage, backup);
        }
    }

    // A new folder gets the kind's manifest; one that keeps its page never does.
    bool hasManifest = entryExists(m_folder / registry::kManifestFileName);
    for (const auto& legacy : registry::legacyManifestNames())
        hasManifest = hasManifest || entryExists(m_folder / legacy);
    auto defaultManifest = m_app.defaultZelkJSON();
    if (!entryExists(m_folder / kMainPage) && !hasManifest && !defaultManifest.empty())
        (void)core::writeFileAtomically(m_folder / registry::kManifestFileName, defaultManifest);

    for (const auto& [name, text] : defaultAppFiles()) {
        auto file = m_folder / name;
        if (entryExists(file))
            continue;
        fs::create_directories(file.parent_path(), ec);
        (void)core::writeFileAtomically(file, text);
    }

    DesignSystemFiles::writeKitCSS(m_folder);
    refreshDefaultDesign(std::move(versionsRecorded));
    DesignSystemFiles::writeSystemCSS(m_folder, DesignSystemFiles::designVersion(AppManifest::read(m_folder)));
}

void AppFolderUpkeep::refreshDefaultDesign(std::function<void()> versionsRecorded)
{
    // The git commands that record the new defaults as a version, run in the
    // repository's own folder so that an app inside a project names its
    // files from the project folder.
    std::vector<std::vector<std::string>> commands;
    auto root = repositoryRoot();
    auto update = [&] {
        if (!followsLatestDesign(m_folder))
            return;
        if (!allDefaultsUntouched()) {
            pinDesignVersion();
            return;
        }

        auto files = defaultAppFiles();
        bool wrote = false;
        for (const auto& [name, text] : files) {
            auto current = readUTF8(m_folder, name);
            if (current && *current == text)
                continue;
            (void)core::writeFileAtomically(m_folder / name, text);
            wrote = true;
        }
        if (!wrote || !entryExists(root / ".git"))
            return;

        std::vector<std::string> paths;
        auto inRoot = m_folder.lexically_relative(root);
        for (const auto& [name, text] : files)
            paths.push_back((inRoot.empty() || inRoot == "." ? fs::path(name) : inRoot / name).string());

        registry::Version::Info info;
        info.kind = registry::Version::Kind::Design;
        info.description = kDefaultDesignTitle + AppNames(m_appId, m_folder).appName();
        info.parts = { kDesignPart };

        std::vector<std::string> add = { "add", "-A", "--" };
        add.insert(add.end(), paths.begin(), paths.end());
        commands.push_back(std::move(add));
        std::vector<std::string> commit = { "commit", "-q", "-m", registry::versionMessage(info), "--" };
        commit.insert(commit.end(), paths.begin(), paths.end());
        commands.push_back(std::move(commit));
    };
    update();

    if (commands.empty() && !versionsRecorded)
        return;
    registry::GitQueue::shared().run(
        [commands = std::move(commands), root] {
            for (const auto& command : commands)
                registry::runGitQuietly(command, root);
        },
        std::move(versionsRecorded));
}

void AppFolderUpkeep::pinDesignVersion()
{
    if (!followsLatestDesign(m_folder))
        return;
    if (allDefaultsUntouched())
        return;
    auto page = readUTF8(m_folder, kMainPage);
    if (!page)
        return;
    bool usesDesignSystem = page->find(std::string(registry::kSupportFolderName) + "/system.css") != std::string::npos;
    for (const auto& legacy : registry::legacySupportFolderNames())
        usesDesignSystem = usesDesignSystem || page->find(legacy + "/system.css") != std::string::npos;
    if (!usesDesignSystem)
        return;

    // A manifest that is there but cannot be read as text is not written over.
    auto file = registry::appManifestURL(m_folder);
    auto current = readUTF8(m_folder, file.filename());
    if (!current && entryExists(file))
        return;
    auto text = current.value_or("{\n}\n");
    static const std::regex latest(R"("design"\s*:\s*"latest")");
    std::smatch match;
    if (std::regex_search(text, match, latest)) {
        text.replace(static_cast<size_t>(match.position(0)), static_cast<size_t>(match.length(0)), "\"design\": 1");
    } else {
        auto brace = text.find('{');
        if (brace == std::string::npos)
            return;
        bool emptyObject = trimmedStart(std::string_view(text).substr(brace + 1)).rfind('}', 0) == 0;
        text.insert(brace + 1, std::string("\n  \"design\": 1") + (emptyObject ? "" : ","));
    }
    (void)core::writeFileAtomically(file, text);
}

} // namespace host
