#pragma once

#include "builder/ConnectorCatalog.h"
#include "core/Result.h"
#include "host/AppGuide.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {
class HTMLExperienceWindowController;
}

namespace builder {

// The guide's twelve placeholder names ("what", …) with their texts, in field order.
std::vector<std::pair<std::string, std::string>> guidePlaceholderPairs(const host::AppGuide& guide);

// The English name of a language code ("es" gives "Spanish", "pt-BR"
// "Portuguese"); the code itself when there is none.
std::string languageName(const std::string& code);
// The same name, or nothing when the system has none for the code.
std::optional<std::string> englishLanguageName(const std::string& code);

// What the coding agent finds in the folder it works in (the app's version
// repository: its project's folder, else its own): the instruction file
// CLAUDE.md, the API and design skills under .claude/skills, a .gitignore
// that keeps the host's and the agent's files out of versions, and a
// repository whose first commit is "Starting point". What is on disk is the
// only state; a file whose text is already right is not written again.
class AgentFiles {
public:
    explicit AgentFiles(const ConnectorCatalog& catalog);

    // The text with its placeholders filled by plain replacement, in a fixed
    // order, so that a value put in early is filled by the later steps:
    // internetRule, accessNow, the guide's fields, language, brandIcon,
    // connectors, languageName, brand, scheme, api. Other "{{…}}" stay.
    std::string fillTemplate(std::string_view text, const host::AppGuide& guide, const std::string& language) const;

    // The finished SKILL.md of each API skill, by name.
    std::map<std::string, std::string> apiSkillDocuments(const host::AppGuide& guide, const std::string& language) const;

    // The text of CLAUDE.md for an app: the project's or the lone app's
    // instructions, then the plans and drafts sections the remote flags ask for.
    std::string instructionText(const host::AppGuide& guide, const std::string& language, bool pieceOfProject) const;

    // Brings every file of the app's agent folder up to date (the current
    // app's without an argument). Fails when CLAUDE.md cannot be written, and
    // then nothing else was touched, or when .gitignore cannot be written;
    // skills and git are best effort.
    core::Result<void> writeAgentFiles(host::HTMLExperienceWindowController& controller) const;
    core::Result<void> writeAgentFiles() const;

private:
    const ConnectorCatalog& m_catalog;
};

} // namespace builder
