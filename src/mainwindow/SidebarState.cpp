#include "mainwindow/SidebarState.h"

#include "core/Base64.h"
#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/AppIcon.h"
#include "host/AppNames.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/IconSet.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/SidebarOnlineServices.h"
#include "mainwindow/SidebarSpaces.h"
#include "online/Backend.h"
#include "registry/AppList.h"
#include "registry/Issues.h"
#include "registry/Projects.h"

#include <map>
#include <set>

namespace mainwindow {

namespace {

using nlohmann::json;

// One row of the page: a project, or one app outside every project.
struct Row {
    std::string id; // the project id; empty for a loose app
    std::string name;
    std::vector<const SidebarApp*> pieces;
    std::string key;
};

SidebarEntry entryOf(const Row& row, const std::string& layersSVG)
{
    SidebarEntry entry { .key = row.key, .name = row.name, .sub = {}, .icon = {}, .image = std::nullopt };
    if (row.pieces.size() == 1) {
        const auto& app = *row.pieces.front();
        entry.sub = entrySubtitle(app);
        entry.icon = app.svg;
        entry.image = app.image;
    } else {
        entry.sub = std::to_string(row.pieces.size()) + " pieces";
    }
    if (entry.icon.empty() && !row.id.empty())
        entry.icon = layersSVG;
    if (entry.sub == entry.name)
        entry.sub.clear();
    return entry;
}

std::string iconBody(const std::string& name)
{
    auto bodies = host::IconSet::shared().iconSVG({ name });
    auto found = bodies.find(name);
    return found != bodies.end() ? found->second : std::string();
}

} // namespace

std::optional<std::string> appPictureDataURL(const std::string& appId, const std::filesystem::path& folder)
{
    if (host::ExperienceSettings(appId).appSetting("icon") != "image")
        return std::nullopt;
    // The agent writes this folder: only a regular file inside it, of a bounded size.
    auto relative = host::AppIcon(appId, folder).iconImageURL().lexically_relative(folder);
    auto bytes = core::readConfinedFile(folder, relative, kSidebarPictureLimit);
    if (!bytes.has_value())
        return std::nullopt;
    return "data:image/png;base64," + core::encodeBase64(bytes.value());
}

std::string entrySubtitle(const SidebarApp& app)
{
    return app.flow ? "Automation" : app.kind;
}

json sidebarAppJSON(const SidebarApp& app)
{
    return { { "id", app.id }, { "name", app.name }, { "kind", app.kind }, { "icon", app.icon },
        { "image", app.image ? json(*app.image) : json(nullptr) }, { "svg", app.svg }, { "on", app.on }, { "flow", app.flow },
        { "issues", app.issues } };
}

SidebarState makeSidebarState(const SidebarInputs& inputs)
{
    std::map<std::string, const SidebarApp*> byId;
    auto apps = json::array();
    for (const auto& app : inputs.apps) {
        byId.emplace(app.id, &app);
        apps.push_back(sidebarAppJSON(app));
    }

    // Projects newest first, then the apps of no project, newest first.
    std::vector<Row> rows;
    std::set<std::string> placed;
    for (auto project = inputs.projects.rbegin(); project != inputs.projects.rend(); ++project) {
        Row row { .id = project->id, .name = project->name, .pieces = {}, .key = project->id };
        for (const auto& id : project->pieces)
            if (auto found = byId.find(id); found != byId.end())
                row.pieces.push_back(found->second);
        if (row.pieces.empty())
            continue;
        for (const auto* piece : row.pieces)
            placed.insert(piece->id);
        rows.push_back(std::move(row));
    }
    for (auto app = inputs.apps.rbegin(); app != inputs.apps.rend(); ++app)
        if (!placed.contains(app->id))
            rows.push_back({ .id = {}, .name = app->name, .pieces = { &*app }, .key = "app:" + app->id });

    SidebarState result;
    auto projects = json::array();
    std::vector<std::string> keys;
    for (const auto& row : rows) {
        auto pieces = json::array();
        for (const auto* piece : row.pieces)
            pieces.push_back(sidebarAppJSON(*piece));
        json entry = { { "id", row.id }, { "name", row.name }, { "pieces", pieces }, { "key", row.key } };
        if (!row.id.empty())
            entry["svg"] = inputs.layersSVG;
        projects.push_back(std::move(entry));
        result.entries.push_back(entryOf(row, inputs.layersSVG));
        keys.push_back(row.key);
    }

    auto arrangement = SidebarSpaces::arrange(inputs.spaces, keys);
    auto spaces = json::array();
    for (const auto& space : arrangement.folders)
        spaces.push_back({ { "id", space.id }, { "name", space.name }, { "folded", space.folded }, { "items", space.items } });

    std::string selected;
    if (!inputs.picking && !inputs.pageOpen)
        selected = inputs.viewing.value_or(inputs.currentAppId);

    json pace = nullptr;
    if (inputs.usesCredits && inputs.pace && inputs.pace->id != inputs.dismissedPaceId)
        pace = { { "id", inputs.pace->id }, { "body", inputs.pace->body } };
    json update = nullptr;
    if (inputs.update)
        update = { { "version", inputs.update->version }, { "critical", inputs.update->critical }, { "ready", inputs.update->ready },
            { "failure", inputs.update->failure.empty() ? json(nullptr) : json(inputs.update->failure) } };

    result.state = {
        { "apps", apps },
        { "projects", projects },
        { "loose", arrangement.loose },
        { "spaces", spaces },
        { "view", inputs.projectView ? "project" : "piece" },
        { "selected", selected },
        { "picking", inputs.picking },
        { "settings", inputs.pageOpen },
        { "hasAccount", inputs.hasSession },
        { "feedback", inputs.sendsFeedback },
        { "working", inputs.working.value_or("") },
        { "mode", inputs.dark ? "dark" : "light" },
        { "message", inputs.message.is_object() ? inputs.message : json(nullptr) },
        { "creditsOut", inputs.hasSession && inputs.creditsRanOut && inputs.usesCredits },
        { "pace", pace },
        { "update", update },
    };
    return result;
}

SidebarInputs gatherSidebarInputs(const SidebarSelection& selection, const SidebarOnlineServices& online)
{
    SidebarInputs inputs;
    auto& issues = registry::Issues::shared();
    for (auto* controller : host::AppControllers::shared().allAppControllers()) {
        auto id = controller->appId();
        auto folder = controller->folder();
        host::AppNames names(id, folder);
        SidebarApp app;
        app.id = id;
        app.name = names.appName();
        app.kind = controller->app().kind();
        app.icon = names.appIconName();
        app.image = appPictureDataURL(id, folder);
        app.svg = iconBody(app.icon);
        app.on = host::ExperienceSettings(id).isAppOn();
        app.flow = controller->style() == registry::WindowStyle::Flow;
        app.issues = static_cast<int>(issues.appIssues(*controller).size());
        inputs.apps.push_back(std::move(app));
    }
    auto appName = [&inputs](const std::string& appId) {
        for (const auto& app : inputs.apps)
            if (app.id == appId)
                return app.name;
        return std::string();
    };
    for (const auto& id : registry::projectIds())
        inputs.projects.push_back({ .id = id, .name = registry::projectDisplayName(id, appName), .pieces = registry::projectPieces(id) });
    inputs.layersSVG = iconBody("layers");
    inputs.projectView = registry::projectView() == registry::ProjectView::Project;
    inputs.currentAppId = registry::currentAppId();
    inputs.picking = selection.picking;
    inputs.pageOpen = selection.pageOpen;
    inputs.viewing = selection.viewing;
    inputs.working = selection.working;
    inputs.dark = prefersDarkAppearance();

    inputs.hasSession = online.hasSession();
    inputs.sendsFeedback = online::backendHost().has_value();
    inputs.creditsRanOut = online.creditsRanOut();
    inputs.usesCredits = online.usesCredits();
    inputs.pace = online.savedPaceWarning();
    inputs.dismissedPaceId = online.dismissedPaceWarningId();
    inputs.message = online.sidebarMessage();
    inputs.update = online.pendingUpdate();
    inputs.spaces = SidebarSpaces(core::env().defaults()).loadSpaces();
    return inputs;
}

bool refreshIssueCounts(SidebarInputs& inputs, const SidebarSelection& selection, const void* changed)
{
    auto controllers = host::AppControllers::shared().allAppControllers();
    if (controllers.size() != inputs.apps.size())
        return false;
    bool known = false;
    for (size_t index = 0; index < controllers.size(); ++index) {
        if (controllers[index]->appId() != inputs.apps[index].id)
            return false;
        known = known || controllers[index]->notificationObject() == changed;
    }
    auto& issues = registry::Issues::shared();
    for (size_t index = 0; index < controllers.size(); ++index)
        if (!known || controllers[index]->notificationObject() == changed)
            inputs.apps[index].issues = static_cast<int>(issues.appIssues(*controllers[index]).size());
    inputs.picking = selection.picking;
    inputs.pageOpen = selection.pageOpen;
    inputs.viewing = selection.viewing;
    inputs.working = selection.working;
    inputs.spaces = SidebarSpaces(core::env().defaults()).loadSpaces();
    return true;
}

} // namespace mainwindow
