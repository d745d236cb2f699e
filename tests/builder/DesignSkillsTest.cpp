#include "builder/DesignSkills.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct DesignSkillsTest : testing::Test {
    DesignSkillsTest()
        : env(R"({"CFBundleIdentifier":"app.zelkai.ZelkAI","CFBundleDisplayName":"Acme",)"
              R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["acme-links"]}],"BrandAPI":"acme"})")
    {
    }

    fs::path skill(const std::string& name) const { return skills / name / "SKILL.md"; }

    test::TestEnvironment env;
    fs::path project = env.home.path() / "project";
    fs::path skills = project / ".claude" / "skills";
};

TEST_F(DesignSkillsTest, EachSkillOpensWithItsFrontMatterAndHasTheBrandFilledIn)
{
    builder::writeDesignSkills(project, {});

    const std::vector<std::pair<std::string, std::string>> cases = {
        { "zelk-design-sidebar",
            "How to design a sidebar or any column on the left (folders, categories, groups, navigation between areas). "
            "Use before adding or changing one." },
        { "zelk-design-lists",
            "How to design lists, rows, sections, selection and tables (any list of items, results, records, columns). "
            "Use before adding or changing how items are listed or shown in rows." },
        { "zelk-design-shortcuts",
            "How to choose keyboard shortcuts and expose actions (shortcuts, context menus, action buttons, making an "
            "action discoverable). Use before adding a shortcut or a new action." },
    };
    for (const auto& [name, description] : cases) {
        auto text = test::readFile(skill(name));
        auto frontMatter = "---\nname: " + name + "\ndescription: " + description + "\nuser-invocable: false\n---\n# ";
        EXPECT_EQ(text.substr(0, frontMatter.size()), frontMatter) << name;
        EXPECT_EQ(text.find("{{"), std::string::npos) << name;
    }
    EXPECT_NE(test::readFile(skill("zelk-design-shortcuts")).find("opens Acme"), std::string::npos);
    EXPECT_NE(test::readFile(skill("zelk-design-sidebar")).find("as Acme's own sidebar"), std::string::npos);
}

TEST_F(DesignSkillsTest, OldZelkSkillsGoOthersStayAndExtrasAreFilledAndWin)
{
    test::writeFile(skills / "zelk-old-skill" / "SKILL.md", "old");
    test::writeFile(skills / "zelk-stray-file", "old");
    test::writeFile(skills / "my-skill" / "SKILL.md", "mine");

    builder::writeDesignSkills(project, {
        { "zelk-design-lists", "lists of {{brand}}" },
        { "zelk-api-links", "{{brand}} links: {{scheme}}://app, {{api}}.open()" },
    });

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(skills))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string> { "my-skill", "zelk-api-links", "zelk-design-lists", "zelk-design-shortcuts",
                         "zelk-design-sidebar" }));
    EXPECT_EQ(test::readFile(skill("my-skill")), "mine");
    EXPECT_EQ(test::readFile(skill("zelk-design-lists")), "lists of Acme");
    EXPECT_EQ(test::readFile(skill("zelk-api-links")), "Acme links: acme-links://app, acme.open()");
}

TEST_F(DesignSkillsTest, OnlyAFileThatDiffersIsWrittenAgain)
{
    builder::writeDesignSkills(project, {});
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto* name : { "zelk-design-sidebar", "zelk-design-lists" })
        fs::last_write_time(skill(name), old);
    const auto lists = test::readFile(skill("zelk-design-lists"));
    auto changed = lists;
    changed[changed.find("# Lists") + 2] = 'l';
    test::writeFile(skill("zelk-design-lists"), changed);
    fs::last_write_time(skill("zelk-design-lists"), old);

    builder::writeDesignSkills(project, {});
    EXPECT_EQ(fs::last_write_time(skill("zelk-design-sidebar")), old);
    EXPECT_NE(fs::last_write_time(skill("zelk-design-lists")), old);
    EXPECT_EQ(test::readFile(skill("zelk-design-lists")), lists);
}

} // namespace
