#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace builder {

// The agent skills that teach the app pages' interface, one per area. The
// title and description may hold "{{api}}", "{{brand}}", "{{scheme}}" and
// "{{connectors}}"; the body is the embedded text of the same name.
struct ApiSkill {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    std::string_view label; // the chat's progress step reads "Reading about " and this
};

// The twelve skills, in their fixed order.
const std::vector<ApiSkill>& apiSkillTable();

// The label of an API skill; nothing for any other name.
std::optional<std::string_view> apiSkillLabel(std::string_view name);

// A skill's SKILL.md before filling: the front matter (name, description,
// user-invocable: false) with the values as double-quoted YAML scalars, a
// level-one heading with the title, then the body.
std::string apiSkillText(const ApiSkill& skill);

} // namespace builder
