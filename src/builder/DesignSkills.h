#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace builder {

// The design skills: name → text of the agent skills the builder writes into
// every project ("zelk-design-sidebar", "zelk-design-lists",
// "zelk-design-shortcuts"), with the placeholders {{brand}}, {{scheme}} and
// {{api}} still in them.
const std::map<std::string, std::string>& designSkills();

// Writes the design skills and the extra ones (an extra skill's text wins
// over a design skill of the same name) into the project's ".claude/skills",
// each as <name>/SKILL.md with its placeholders filled, rewriting only a file
// that differs. Removes the folders named "zelk-…" that are not among them;
// other entries stay. Errors are ignored.
void writeDesignSkills(const std::filesystem::path& project, const std::map<std::string, std::string>& extraSkills);

} // namespace builder
