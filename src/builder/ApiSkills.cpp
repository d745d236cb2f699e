#include "builder/ApiSkills.h"

#include "core/Resources.h"

#include <algorithm>
#include <cstdio>

namespace builder {

namespace {

// A double-quoted YAML scalar: any text reads back as itself, colons included.
std::string yamlQuoted(std::string_view text)
{
    std::string quoted = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace

const std::vector<ApiSkill>& apiSkillTable()
{
    static const std::vector<ApiSkill> table {
        { "zelk-api-background", "Running on its own: `background.js`",
            "Running with the window closed: background.js, {{api}}.every, {{api}}.at, timers, wake and sleep. Use before "
            "writing background.js or anything that repeats or reacts on its own.",
            "running on its own" },
        { "zelk-api-files", "Files and the clipboard: `{{api}}.files`, `{{api}}.clipboard`",
            "{{api}}.files and {{api}}.clipboard: reading and writing the person's files and folders, watching a folder, "
            "the clipboard. Use before writing code that touches files or the clipboard.",
            "files and the clipboard" },
        { "zelk-api-ai", "AI inside the app: `{{api}}.ai`",
            "{{api}}.ai: the app's own AI (summarize, classify, write, answer, images). Use before writing code that asks "
            "an AI anything.",
            "the app's AI" },
        { "zelk-api-surfaces", "More windows, panels, pop-ups and widgets: `{{api}}.surfaces`",
            "{{api}}.surfaces: more windows, panels, pop-ups and widgets. Use before opening any page other than the main "
            "window.",
            "more windows and panels" },
        { "zelk-api-presence", "Being there without the window: the menu bar, links, preferences",
            "The menu bar, links into the app and preferences: being there without the window. Use before adding a menu "
            "bar item, a link or preferences.",
            "the menu bar and links" },
        { "zelk-api-apps", "Other apps: `{{api}}.apps`, `{{api}}.provide`",
            "{{api}}.apps and {{api}}.provide: using other {{brand}} apps and answering them. Use before one app calls or "
            "serves another.",
            "working with other apps" },
        { "zelk-api-services", "Services and MCP tools: `{{api}}.accounts`, `{{api}}.mcp`",
            "{{api}}.accounts and {{api}}.mcp: connected services (Gmail, Notion, Slack, Supabase…) and MCP tools. Use "
            "before writing code that uses any online service.",
            "connected services" },
        { "zelk-api-mac-apps",
            "Other programs{{#shortcuts}}, the person's shortcuts{{/shortcuts}}, commands: "
            "{{#shortcuts}}`{{api}}.shortcuts`, {{/shortcuts}}{{#applescript}}`{{api}}.applescript`, {{/applescript}}`{{api}}.shell`",
            "{{#shortcuts}}{{api}}.shortcuts, {{/shortcuts}}{{#applescript}}{{api}}.applescript, {{/applescript}}{{api}}.shell: "
            "controlling other programs{{#shortcuts}}, the person's shortcuts{{/shortcuts}}, commands. Use before writing "
            "code that drives another program or runs a command.",
            "controlling other programs" },
        { "zelk-api-mac-data", "The computer's data and the voice: calendar, reminders, contacts, location, speech",
            "Calendar, reminders, contacts, location, the microphone and speech. Use before writing code that reads the "
            "person's calendar, tasks, contacts or place, or listens or speaks.",
            "the computer's data and the voice" },
        { "zelk-api-system", "The computer itself: `{{api}}.system`, `{{api}}.windows`, `{{api}}.ocr`, `{{api}}.pickColor`",
            "{{api}}.system, {{api}}.windows, {{api}}.ocr, {{api}}.pickColor: the computer's state, the program in front, "
            "windows, reading text on screen, picking a color. Use before writing code that looks at the computer itself.",
            "the computer itself" },
        { "zelk-api-record", "Recording the screen and editing video: `{{api}}.record`, `{{api}}.video`",
            "{{api}}.record and {{api}}.video: recording the screen and editing video. Use before writing code that "
            "records or edits video.",
            "recording the screen" },
        { "zelk-api-overlay", "`overlay.html`: drawing on the screen",
            "overlay.html: drawing on the screen outside the window. Use before creating or changing overlay.html.",
            "drawing on the screen" },
    };
    return table;
}

std::optional<std::string_view> apiSkillLabel(std::string_view name)
{
    const auto& table = apiSkillTable();
    auto row = std::find_if(table.begin(), table.end(), [&](const ApiSkill& skill) { return skill.name == name; });
    if (row == table.end())
        return std::nullopt;
    return row->label;
}

std::string apiSkillText(const ApiSkill& skill)
{
    auto body = core::resource("builder/api-skills/" + std::string(skill.name) + ".md");
    std::string text = "---\n";
    text += "name: " + yamlQuoted(skill.name) + "\n";
    text += "description: " + yamlQuoted(skill.description) + "\n";
    text += "user-invocable: false\n";
    text += "---\n\n# ";
    text += skill.title;
    text += "\n\n";
    text += body ? *body : std::string_view();
    return text;
}

} // namespace builder
