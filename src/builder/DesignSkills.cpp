#include "builder/DesignSkills.h"

#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/Resources.h"

#include <vector>

namespace builder {

namespace {

constexpr std::string_view kSkillPrefix = "zelk-";

std::string replacingAll(std::string text, const std::string& placeholder, const std::string& value)
{
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

std::string filled(std::string text)
{
    const auto& identity = core::Identity::shared();
    text = replacingAll(std::move(text), "{{brand}}", identity.appDisplayName());
    text = replacingAll(std::move(text), "{{scheme}}", identity.appURLScheme());
    return replacingAll(std::move(text), "{{api}}", identity.bridgeAPIName());
}

} // namespace

const std::map<std::string, std::string>& designSkills()
{
    static const std::map<std::string, std::string> skills = [] {
        std::map<std::string, std::string> table;
        for (const char* name : { "zelk-design-sidebar", "zelk-design-lists", "zelk-design-shortcuts" }) {
            auto text = core::resource(std::string("builder/skills/") + name + ".md");
            table.emplace(name, text ? std::string(*text) : std::string());
        }
        return table;
    }();
    return skills;
}

void writeDesignSkills(const std::filesystem::path& project, const std::map<std::string, std::string>& extraSkills)
{
    auto skills = extraSkills;
    skills.insert(designSkills().begin(), designSkills().end());

    namespace fs = std::filesystem;
    const auto folder = project / ".claude" / "skills";
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        auto name = entry->path().filename().string();
        if (name.starts_with(kSkillPrefix) && !skills.contains(name))
            stale.push_back(entry->path());
    }
    for (const auto& path : stale)
        fs::remove_all(path, ec);

    for (const auto& [name, text] : skills) {
        auto skillFolder = folder / name;
        fs::create_directories(skillFolder, ec);
        auto file = skillFolder / "SKILL.md";
        auto wanted = filled(text);
        auto current = core::readTextFile(file);
        if (current.has_value() && current.value() == wanted)
            continue;
        (void)core::writeFileAtomically(file, wanted);
    }
}

} // namespace builder
