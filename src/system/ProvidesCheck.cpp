#include "system/ProvidesCheck.h"

#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/Sha256.h"
#include "host/AppControllers.h"
#include "host/AppManifest.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ProvidedServices.h"
#include "registry/AppFolderScan.h"
#include "registry/HostSupportFolder.h"
#include "registry/UnicodeText.h"
#include "system/AnswerShape.h"
#include "system/ProvideCalls.h"
#include "system/ProvidesRunner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>

namespace sys {

namespace {

using json = nlohmann::json;
using Controller = host::HTMLExperienceWindowController;

std::string shownName(const Controller& app)
{
    return host::AppNames(app.appId(), app.folder()).appName();
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (size_t index = 0; index < parts.size(); ++index)
        text += (index ? separator : std::string()) + parts[index];
    return text;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::string piece;
    std::istringstream stream(text);
    while (std::getline(stream, piece, separator))
        pieces.push_back(piece);
    if (!text.empty() && text.back() == separator)
        pieces.emplace_back();
    return pieces;
}

// A regular file of the app folder within the limit; a pipe, a device or a
// larger file reads as empty rather than being waited on.
std::string fileBytes(const std::filesystem::path& folder, const std::filesystem::path& relative, std::uint64_t limit)
{
    return core::readConfinedFile(folder, relative, limit).value_or(std::string());
}

const json* member(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The manifest's "provides" elements; what is not an object counts as an empty one.
std::vector<json> manifestEntries(const std::filesystem::path& folder)
{
    auto manifest = host::AppManifest::read(folder);
    auto provides = manifest.object().find("provides");
    std::vector<json> entries;
    if (provides == manifest.object().end() || !provides->is_array())
        return entries;
    for (const auto& element : *provides)
        entries.push_back(element.is_object() ? json::parse(element.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
                                              : json::object());
    return entries;
}

std::string nameText(const json& entry)
{
    const auto* name = member(entry, "name");
    if (!name)
        return "(no name)";
    return name->is_string() ? name->get<std::string>() : name->dump(-1, ' ', false, json::error_handler_t::replace);
}

// The problems of the declarations; the names of the services in `names`.
std::vector<std::string> declarationProblems(const std::vector<json>& entries, std::set<std::string>& names)
{
    std::vector<std::string> problems;
    std::vector<const json*> services;
    for (const auto& entry : entries) {
        const auto* name = member(entry, "name");
        if (name && name->is_string() && host::ProvidedServices::isServiceName(name->get<std::string>())) {
            services.push_back(&entry);
            names.insert(name->get<std::string>());
        } else {
            problems.push_back(nameText(entry) + ": the name must be like \"area.what\" (lowercase, dots)");
        }
    }
    for (const auto* service : services) {
        auto name = (*service)["name"].get<std::string>();
        const auto* description = member(*service, "description");
        if (!description || !description->is_string() || description->get_ref<const std::string&>().empty())
            problems.push_back(name + ": no description (other apps' builders read it)");
        for (const char* key : { "input", "output" }) {
            const auto* shape = member(*service, key);
            if (!shape || !shape->is_object())
                problems.push_back(name + ": no " + key + " shape");
        }
        const auto* example = member(*service, "example");
        if (!example || !example->is_object() || !example->contains("input") || !example->contains("output")) {
            problems.push_back(name + ": no example {input, output} (tests answer it)");
            continue;
        }
        if (auto mismatch = AnswerShape::checkShape((*example)["input"], AnswerShape::declaredShape(*service, "input"), "example.input"))
            problems.push_back(name + ": " + *mismatch);
        if (auto mismatch = AnswerShape::checkShape((*example)["output"], AnswerShape::declaredShape(*service, "output"), "example.output"))
            problems.push_back(name + ": " + *mismatch);
    }
    return problems;
}

// A remembered name that no service has now, and that another app still asks.
std::vector<std::string> goneNameProblems(const Controller& app, const std::set<std::string>& current,
    const std::vector<std::string>& removing)
{
    std::set<std::string> gone;
    for (auto& name : split(host::ExperienceSettings(app.appId()).appSetting(host::ExperienceSettings::kProvided).value_or(""), ','))
        if (!name.empty() && !current.count(name))
            gone.insert(name);
    std::vector<std::string> problems;
    for (const auto& name : gone) {
        if (std::find(removing.begin(), removing.end(), name) != removing.end())
            continue;
        std::vector<std::string> askers;
        for (auto* other : host::AppControllers::shared().allAppControllers()) {
            auto asks = ProvidesCheck::parseAsks(host::ExperienceSettings(other->appId()).appSetting(host::ExperienceSettings::kAsks));
            auto asked = asks.find(name);
            if (asked != asks.end() && asked->second == app.appId())
                askers.push_back(shownName(*other));
        }
        if (!askers.empty())
            problems.push_back(name + " is gone, and " + joined(askers, ", ") + " asks it: keep it, or pass removing: [\"" + name
                + "\"] if the person asked to remove it");
    }
    return problems;
}

std::string answerText(const json& answer)
{
    try {
        return registry::UnicodeText::prefix(answer.dump(), ProvidesCheck::kAnswerLength);
    } catch (const json::exception&) {
        return "?";
    }
}

// One check from its runs to its record.
struct CheckState {
    core::WeakPtr<Controller> app;
    // Where the examples run; it goes with the check.
    std::unique_ptr<ProvidesRunner> runner;
    std::vector<std::string> problems;
    std::vector<std::string> results;
    std::set<std::string> names;
    int callsOut = 0;
    ProvidesCheck::Completion completion;
};

void finishProvidesCheck(const std::shared_ptr<CheckState>& state)
{
    state->runner.reset();
    auto* app = state->app.get();
    if (!app) {
        state->completion("The app was closed while it was checked: nothing recorded.", false);
        return;
    }
    auto folder = app->folder();
    std::vector<std::string> lines;
    if (!state->problems.empty()) {
        lines.emplace_back("Not passed:");
        for (const auto& problem : state->problems)
            lines.push_back("- " + problem);
    }
    if (!state->results.empty()) {
        lines.emplace_back("Passed:");
        for (const auto& result : state->results)
            lines.push_back("- " + result);
    }
    bool passed = state->problems.empty();
    auto record = std::string(passed ? "ok " : "failed ") + ProvidesCheck::providesFingerprint(folder) + "\n" + joined(lines, "\n") + "\n";
    // Without its record the stop hook can't see the check: it did not pass.
    if (auto written = registry::writeHostSupportFile(folder, ProvidesCheck::kRecordFile, record); !written.has_value()) {
        state->completion("The check's record couldn't be written: " + written.error().message(), false);
        return;
    }
    if (passed) {
        std::vector<std::string> names(state->names.begin(), state->names.end());
        host::ExperienceSettings(app->appId()).setAppSetting(host::ExperienceSettings::kProvided, joined(names, ","));
    }
    auto text = passed && host::ProvidedServices::readProvidedServices(folder).empty() ? shownName(*app) + " offers nothing to other apps."
                                                                                         : joined(lines, "\n");
    state->completion(text, passed);
}

// Starts every example in the check's runner at once; the check finishes
// when the last one answered. A runner whose page couldn't start answers
// each with the sentence of an app without a background page.
void runExamples(const std::shared_ptr<CheckState>& state, std::vector<std::pair<json, bool>> runs)
{
    auto& loop = core::env().loop();
    auto& runner = state->runner->controller();
    for (auto& [service, changes] : runs) {
        auto name = service["name"].get<std::string>();
        auto started = loop.now();
        auto run = changes ? ProvideCalls::Run::CheckOnly : ProvideCalls::Run::Call;
        ProvideCalls::shared().runProvide(
            runner, name, service["example"]["input"], ProvidesCheck::kCheckerId, ProvidesCheck::kCheckerName,
            AnswerShape::declaredShape(service, "output"), run,
            [state, name, started, changes = changes, &loop](core::Result<json> answer) {
                if (!answer.has_value()) {
                    state->problems.push_back(answer.error().message());
                } else if (changes) {
                    state->results.push_back(name + ": its " + core::Identity::shared().bridgeAPIName()
                        + ".provide exists (changes something: not run)");
                } else {
                    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(loop.now() - started).count();
                    state->results.push_back(
                        name + ": answered in " + std::to_string(ms) + " ms, the right shape: " + answerText(answer.value()));
                }
                if (--state->callsOut == 0)
                    loop.post([state] { finishProvidesCheck(state); });
            },
            ProvideCalls::Page::AsItIs);
    }
}

} // namespace

std::string ProvidesCheck::providesFingerprint(const std::filesystem::path& folder)
{
    return core::sha256Hex(fileBytes(folder, registry::appManifestURL(folder).filename(), core::kManifestSizeLimit)
        + fileBytes(folder, "background.js", core::kAppTextSizeLimit));
}

std::map<std::string, std::string> ProvidesCheck::parseAsks(const std::optional<std::string>& text)
{
    std::map<std::string, std::string> asks;
    for (const auto& piece : split(text.value_or(""), ',')) {
        if (piece.empty())
            continue;
        auto equals = piece.find('=');
        std::vector<std::string> parts;
        for (auto part : { piece.substr(0, equals), equals == std::string::npos ? std::string() : piece.substr(equals + 1) })
            if (!part.empty())
                parts.push_back(part);
        if (parts.size() == 2)
            asks[parts[0]] = parts[1];
    }
    return asks;
}

std::string ProvidesCheck::formatAsks(const std::map<std::string, std::string>& asks)
{
    std::vector<std::string> pairs;
    for (const auto& [name, appId] : asks)
        pairs.push_back(name + "=" + appId);
    return joined(pairs, ",");
}

void ProvidesCheck::checkAppProvides(Controller& app, const std::vector<std::string>& removing, Completion completion)
{
    auto state = std::make_shared<CheckState>();
    state->app = app.weakPtr();
    state->completion = std::move(completion);
    state->problems = declarationProblems(manifestEntries(app.folder()), state->names);
    for (auto& problem : goneNameProblems(app, state->names, removing))
        state->problems.push_back(std::move(problem));

    app.endTest();
    if (!host::ExperienceSettings(app.appId()).isAppOn()) {
        state->completion(shownName(app) + " is off: it can't answer anyone. Nothing checked.", false);
        return;
    }

    // The examples run for real, in a background page of their own inside a
    // test session of their own: what they would change is only logged, and
    // the person's app goes on untouched.
    auto& loop = core::env().loop();
    std::vector<std::pair<json, bool>> runs;
    for (auto& service : host::ProvidedServices::readProvidedServices(app)) {
        const auto* example = member(service, "example");
        if (!example || !example->is_object() || !example->contains("input"))
            continue;
        const auto* changes = member(service, "changes");
        runs.emplace_back(std::move(service), changes && changes->is_boolean() && changes->get<bool>());
    }
    state->callsOut = static_cast<int>(runs.size());
    if (runs.empty()) {
        loop.post([state] { finishProvidesCheck(state); });
        return;
    }
    state->runner = std::make_unique<ProvidesRunner>(app);
    state->runner->start([state, runs = std::move(runs)](bool) mutable { runExamples(state, std::move(runs)); });
}

} // namespace sys
