#pragma once

#include "builder/ProjectVersions.h"
#include "registry/AppFolderScan.h"
#include "registry/GitTestSupport.h"
#include "registry/Projects.h"
#include "support/TestEnvironment.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

// A fresh HOME without any git identity, and app repositories made in it the
// way the builder leaves them: an ignore file for the support folders and a
// first version.
struct VersionsWorkspace {
    using Apps = std::vector<std::pair<std::string, std::string>>; // app id, folder name

    VersionsWorkspace() { isolateGit(env.home); }

    // An app outside any project: its own folder is the repository.
    builder::ProjectVersions standaloneApp(const std::string& appId = "notes")
    {
        auto folder = env.home.path() / "apps" / appId;
        std::filesystem::create_directories(folder);
        return builder::ProjectVersions(appId, folder);
    }

    // A project of the apps; the versions of the first app.
    builder::ProjectVersions projectApps(const Apps& apps)
    {
        auto project = registry::newProject();
        for (const auto& [appId, folderName] : apps) {
            registry::addAppToProject(appId, folderName, project, registry::FolderNaming::KeepName);
            std::filesystem::create_directories(registry::projectFolderURL(project) / folderName);
        }
        return builder::ProjectVersions(apps.front().first, registry::projectFolderURL(project) / apps.front().second);
    }

    // Either of the above: no apps means an app outside a project.
    builder::ProjectVersions app(const Apps& apps) { return apps.empty() ? standaloneApp() : projectApps(apps); }

    // git init, the ignore file and the first version.
    static void startRepository(const std::filesystem::path& folder,
        const std::map<std::string, std::string>& environment = {})
    {
        personGit(folder, { "init", "-q" });
        std::string ignore;
        for (const auto& line : registry::gitignoreLines())
            ignore += line + "\n";
        writeFile(folder / ".gitignore", ignore);
        commitAll(folder, "Starting point", environment);
    }

    static void commitAll(const std::filesystem::path& folder, const std::string& message,
        const std::map<std::string, std::string>& environment = {})
    {
        personGit(folder, { "add", "-A" });
        personGit(folder, { "commit", "-q", "-m", message }, environment);
    }

    // Writes each file (below `folder`), or removes it when the text is none.
    static void apply(const std::filesystem::path& folder, const std::map<std::string, std::optional<std::string>>& files)
    {
        for (const auto& [path, text] : files) {
            if (text)
                writeFile(folder / path, *text);
            else
                std::filesystem::remove(folder / path);
        }
    }

    static std::string head(const std::filesystem::path& folder)
    {
        return personGit(folder, { "rev-parse", "HEAD" }).substr(0, 40);
    }

    TestEnvironment env;
};

} // namespace test
