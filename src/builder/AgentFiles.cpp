#include "builder/AgentFiles.h"

#include "builder/ApiSkills.h"
#include "builder/DesignDrafts.h"
#include "builder/DesignSkills.h"
#include "builder/ProjectVersions.h"
#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/Resources.h"
#include "host/AppControllers.h"
#include "host/AppNames.h"
#include "host/AutomationTools.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/RemoteFlags.h"

#include <glib.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <iterator>

namespace builder {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInstructionFile = "CLAUDE.md";
constexpr const char* kAccessNow = "What's on now is in **Orvane now**, at the top of the request.";
constexpr const char* kBrandIcon = "sticker";
constexpr const char* kDraftNote = " (a new app with anything to look at: a draft instead, below)";
constexpr const char* kAgentIgnoreLine = ".claude/";

// The lines of a new .gitignore: the host's folders, then the agent's files.
constexpr const char* kNewGitignore = ".zelk\n.zelk/\n.support/\n.claude/\nCLAUDE.md\nindex.backup-*.html\n";

std::string instructionResource(const std::string& name)
{
    auto text = core::resource("builder/instructions/" + name + ".md");
    return text ? std::string(*text) : std::string();
}

std::string replacingAll(std::string text, std::string_view placeholder, std::string_view value)
{
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

std::string placeholder(std::string_view name)
{
    return "{{" + std::string(name) + "}}";
}

// Keeps or drops each "{{#name}}…{{/name}}" section of the text; a marker
// alone on its line goes with its line.
std::string fillingSection(std::string text, std::string_view name, bool keep)
{
    const std::string open = "{{#" + std::string(name) + "}}";
    const std::string close = "{{/" + std::string(name) + "}}";
    auto aloneOnLine = [&text](size_t at, size_t length) {
        return (at == 0 || text[at - 1] == '\n') && at + length < text.size() && text[at + length] == '\n';
    };
    for (auto start = text.find(open); start != std::string::npos; start = text.find(open, start)) {
        auto end = text.find(close, start + open.size());
        if (end == std::string::npos)
            break;
        auto openLength = open.size() + (aloneOnLine(start, open.size()) ? 1 : 0);
        auto closeLength = close.size() + (aloneOnLine(end, close.size()) ? 1 : 0);
        if (keep) {
            text.erase(end, closeLength);
            text.erase(start, openLength);
            start = end - openLength;
        } else {
            text.erase(start, end + closeLength - start);
        }
    }
    return text;
}

// The calls that drive a desktop tool are taught only where this computer has the tool.
std::string fillingToolSections(std::string text)
{
    const auto& tools = core::env().shared<host::AutomationTools>();
    text = fillingSection(std::move(text), "applescript", tools.hasScriptRunner());
    return fillingSection(std::move(text), "shortcuts", tools.hasShortcutsTool());
}

// The program's own names: brand, scheme and api, in that order.
std::string fillingIdentity(std::string text)
{
    const auto& identity = core::Identity::shared();
    text = replacingAll(std::move(text), "{{brand}}", identity.appDisplayName());
    text = replacingAll(std::move(text), "{{scheme}}", identity.appURLScheme());
    return replacingAll(std::move(text), "{{api}}", identity.bridgeAPIName());
}

std::string connectorsText(const std::vector<KnownService>& services)
{
    std::string text;
    for (const auto& service : services) {
        if (!service.mcp || service.mcp->empty())
            continue;
        if (!text.empty())
            text += ", ";
        text += service.name + " `" + *service.mcp + "`";
    }
    return text;
}

// The file's text; an error for anything but a regular file of UTF-8 text.
core::Result<std::string> readUTF8(const fs::path& file)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return core::Error("Could not read " + file.string() + ": not a file");
    ASSIGN_OR_RETURN(auto text, core::readTextFile(file));
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return core::Error("Could not read " + file.string() + ": not UTF-8 text");
    return text;
}

// Writes the file unless it already holds the text.
core::Result<void> writeIfDifferent(const fs::path& file, const std::string& text)
{
    auto current = readUTF8(file);
    if (current.has_value() && current.value() == text)
        return core::ok();
    return core::writeFileAtomically(file, text);
}

} // namespace

std::vector<std::pair<std::string, std::string>> guidePlaceholderPairs(const host::AppGuide& guide)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, field] : host::AppGuide::fields())
        pairs.emplace_back(std::string(name), guide.*field);
    return pairs;
}

std::string languageName(const std::string& code)
{
    return englishLanguageName(code).value_or(code);
}

std::optional<std::string> englishLanguageName(const std::string& code)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar name[128];
    int32_t length = uloc_getDisplayLanguage(code.c_str(), "en", name, static_cast<int32_t>(std::size(name)), &status);
    // ICU answers the code itself, with a warning, when it has no name for it.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return std::nullopt;
    char utf8[512];
    int32_t utf8Length = 0;
    u_strToUTF8(utf8, static_cast<int32_t>(sizeof utf8), &utf8Length, name, length, &status);
    if (U_FAILURE(status) || utf8Length <= 0 || utf8Length >= static_cast<int32_t>(sizeof utf8))
        return std::nullopt;
    return std::string(utf8, static_cast<size_t>(utf8Length));
}

AgentFiles::AgentFiles(const ConnectorCatalog& catalog)
    : m_catalog(catalog)
{
}

std::string AgentFiles::fillTemplate(std::string_view text, const host::AppGuide& guide, const std::string& language) const
{
    std::string filled = fillingToolSections(std::string(text));
    filled = replacingAll(std::move(filled), "{{internetRule}}", instructionResource("internet-rule"));
    filled = replacingAll(std::move(filled), "{{accessNow}}", kAccessNow);
    for (const auto& [name, value] : guidePlaceholderPairs(guide))
        filled = replacingAll(std::move(filled), placeholder(name), value);
    filled = replacingAll(std::move(filled), "{{language}}", language);
    filled = replacingAll(std::move(filled), "{{brandIcon}}", kBrandIcon);
    filled = replacingAll(std::move(filled), "{{connectors}}", connectorsText(m_catalog.knownServices()));
    filled = replacingAll(std::move(filled), "{{languageName}}", languageName(language));
    return fillingIdentity(std::move(filled));
}

std::map<std::string, std::string> AgentFiles::apiSkillDocuments(const host::AppGuide& guide, const std::string& language) const
{
    std::map<std::string, std::string> documents;
    for (const auto& skill : apiSkillTable())
        documents.emplace(std::string(skill.name), fillTemplate(apiSkillText(skill), guide, language));
    return documents;
}

std::string AgentFiles::instructionText(const host::AppGuide& guide, const std::string& language, bool pieceOfProject) const
{
    auto instructions = instructionResource("app-folder");
    if (pieceOfProject)
        instructions = instructionResource("project") + instructions;
    auto text = fillTemplate(instructions, guide, language);

    if (online::RemoteFlags::shared().booleanFlag("plan_diagram") == std::optional<bool>(false))
        return text;
    bool drafts = planSettings();
    text += replacingAll(instructionResource("plans"), "{{draftNote}}", drafts ? kDraftNote : "");
    if (drafts)
        text += fillingIdentity(instructionResource("drafts"));
    return text;
}

core::Result<void> AgentFiles::writeAgentFiles(host::HTMLExperienceWindowController& controller) const
{
    controller.ensureAppFolder();
    const auto& app = controller.app();
    auto guide = app.guide();
    auto language = host::AppNames(app.id(), controller.folder()).appLanguage();
    auto folder = controller.repositoryRoot();

    auto instructions = instructionText(guide, language, !controller.appFolderName().empty());
    RETURN_IF_ERROR(writeIfDifferent(folder / kInstructionFile, instructions));

    writeDesignSkills(folder, apiSkillDocuments(guide, language));

    std::error_code ec;
    auto gitignore = folder / ".gitignore";
    if (fs::exists(folder / ".git", ec)) {
        auto text = readUTF8(gitignore);
        if (!text.has_value() || text.value().find(kAgentIgnoreLine) != std::string::npos)
            return core::ok();
        auto completed = text.value();
        if (!completed.empty() && completed.back() != '\n')
            completed += '\n';
        completed += std::string(kAgentIgnoreLine) + "\n";
        return core::writeFileAtomically(gitignore, completed);
    }

    RETURN_IF_ERROR(writeIfDifferent(gitignore, kNewGitignore));
    ProjectVersions versions(app.id(), controller.folder());
    for (const auto& arguments : std::vector<std::vector<std::string>> {
             { "init", "-q" }, { "add", "-A" }, { "commit", "-q", "-m", "Starting point" } })
        (void)versions.runGit(arguments);
    return core::ok();
}

core::Result<void> AgentFiles::writeAgentFiles() const
{
    return writeAgentFiles(host::AppControllers::shared().currentAppController());
}

} // namespace builder
