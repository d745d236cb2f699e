#include "host/AutomationTools.h"

#include <unistd.h>

#include <filesystem>

namespace host {

namespace {

bool isExecutableFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

bool AutomationTools::hasScriptRunner() const
{
    return isExecutableFile(scriptRunner);
}

bool AutomationTools::hasShortcutsTool() const
{
    return isExecutableFile(shortcutsTool);
}

bool AutomationTools::offersAccess(std::string_view kind) const
{
    return kind != "shortcuts" || hasShortcutsTool();
}

} // namespace host
