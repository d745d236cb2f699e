#include "system/ShortcutsFamily.h"

#include "bridge/BridgeCall.h"
#include "bridge/BridgeDispatcher.h"
#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/Paths.h"
#include "host/AutomationTools.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/UnicodeText.h"
#include "system/ProcessJob.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace sys {

namespace {

constexpr const char* kAccessSentence = "Shortcuts is off for this app: ask with `ACCESS: shortcuts — why`";
constexpr const char* kUsageSentence = "shortcuts: list() or run(name, input)";
constexpr std::size_t kLoggedInput = 60; // characters

// A run's own folder in the temporary folder, open to its owner only. It
// goes, with all it holds, when the run has ended, or else when the run's
// last holder lets go of it.
class RunFolder {
public:
    explicit RunFolder(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    ~RunFolder() { remove(); }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // A new folder named "brenthaw-shortcut-" and six random characters, or
    // why none could be made.
    static core::Result<std::shared_ptr<RunFolder>> make(const std::filesystem::path& temporary)
    {
        std::error_code ignored;
        std::filesystem::create_directories(temporary, ignored);
        std::string name = (temporary / "brenthaw-shortcut-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            return core::Error(std::string("no folder to run it in: ") + std::strerror(errno));
        return std::make_shared<RunFolder>(name);
    }

    const std::filesystem::path& path() const { return m_path; }
    void remove()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

private:
    std::filesystem::path m_path;
};

std::vector<std::string> shortcutNames(const std::string& listing)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start < listing.size()) {
        auto end = std::min(listing.find('\n', start), listing.size());
        if (end > start)
            names.push_back(listing.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// What the shortcut wrote to "out", trimmed; none when that is not text or blank.
std::optional<std::string> shortcutOutput(const RunFolder& folder)
{
    auto output = core::readTextFile(folder.path() / "out");
    if (!output.has_value() || !registry::UnicodeText::isValidUTF8(output.value()))
        return std::nullopt;
    auto text = registry::UnicodeText::trimmed(output.value());
    return text.empty() ? std::nullopt : std::optional(text);
}

void finishShortcutRun(const bridge::CallPointer& call, RunFolder& folder, const std::string& name, const ProcessOutcome& outcome)
{
    if (outcome.message)
        call->refuse(name + ": " + *outcome.message);
    else if (auto text = shortcutOutput(folder))
        call->resolve(*text);
    else
        call->resolveNothing();
    folder.remove();
}

void startShortcutRun(const bridge::CallPointer& call, const std::string& name, const std::optional<std::string>& input)
{
    const auto& tools = core::env().shared<host::AutomationTools>();
    ProcessJob job;
    job.executable = tools.shortcutsTool;
    job.timeLimit = tools.shortcutTimeLimit;
    if (auto* controller = call->controller())
        job.owner = controller->appId();
    auto made = RunFolder::make(core::env().paths().temporary);
    if (!made.has_value()) {
        call->refuse(name + ": " + made.error().message());
        return;
    }
    auto folder = std::move(made).value();
    job.arguments = { "run", name, "-o", (folder->path() / "out").string() };
    if (input) {
        auto inputFile = folder->path() / "input.txt";
        (void)core::writeFileAtomically(inputFile, *input, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        job.arguments.insert(job.arguments.end(), { "-i", inputFile.string() });
    }
    job.completion = [call, folder, name](ProcessOutcome outcome) { finishShortcutRun(call, *folder, name, outcome); };
    startProcessJob(std::move(job));
}

void afterShortcutList(const bridge::CallPointer& call, const ProcessOutcome& listing)
{
    auto* controller = call->controller();
    if (!controller)
        return;
    if (listing.message) {
        call->refuse("shortcuts: " + *listing.message);
        return;
    }
    auto names = shortcutNames(listing.output);
    const auto& body = call->body();
    auto op = body.find("op");
    auto name = body.find("name");
    if (op != body.end() && *op == "list") {
        call->resolve(names);
        return;
    }
    if (op == body.end() || *op != "run" || name == body.end() || !name->is_string()) {
        call->refuse(kUsageSentence);
        return;
    }
    const auto& wanted = name->get_ref<const std::string&>();
    if (std::find(names.begin(), names.end(), wanted) == names.end()) {
        call->refuse("no shortcut called " + wanted + ": " + core::Identity::shared().bridgeAPIName() + ".shortcuts.list() gives their names");
        return;
    }
    std::optional<std::string> input;
    if (auto value = body.find("input"); value != body.end() && !value->is_null())
        input = textOfValue(*value);

    if (controller->isTesting()) {
        std::string line = "run the shortcut " + wanted;
        if (input)
            line += " with " + registry::UnicodeText::prefix(*input, kLoggedInput);
        controller->appendTestLog(line + " (not run in a test)");
        call->resolveNothing();
        return;
    }
    startShortcutRun(call, wanted, input);
}

bool runShortcut(const bridge::CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller)
        return false;
    if (!controller->hasAccess("shortcuts")) {
        call->refuse(kAccessSentence);
        return true;
    }
    const auto& tools = core::env().shared<host::AutomationTools>();
    ProcessJob job;
    job.executable = tools.shortcutsTool;
    job.arguments = { "list" };
    job.timeLimit = tools.listTimeLimit;
    // The call holds the app's controller weakly while the tool runs.
    job.completion = [call](ProcessOutcome outcome) { afterShortcutList(call, outcome); };
    startProcessJob(std::move(job));
    return true;
}

} // namespace

void installShortcutsFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.claimActions(bridge::DispatchStep::Shortcuts, { "shortcuts" }, runShortcut);
}

} // namespace sys
