#include "support/DefaultHandler.h"

#include "support/TestFiles.h"

#include <cstdlib>
#include <fstream>
#include <stdlib.h>
#include <system_error>

namespace test {

namespace {

void prepend(const char* variable, const std::filesystem::path& first, const char* fallback)
{
    const char* now = std::getenv(variable);
    setenv(variable, (first.string() + ":" + (now && *now ? now : fallback)).c_str(), 1);
}

} // namespace

DefaultHandler::DefaultHandler(const std::string& name, const std::string& mimeType, const std::string& argument)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zelkai-handler-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return;
    m_folder = pattern;
    auto script = m_folder / "handler.sh";
    auto received = m_folder / "received.txt";
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + received.string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string entry = "zelkai-test-" + m_folder.filename().string() + ".desktop";
    writeFile(m_folder / "data" / "applications" / entry,
        "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + script.string() + " " + argument + "\nMimeType=" + mimeType
            + ";\nNoDisplay=true\n");
    writeFile(m_folder / "config" / "mimeapps.list", "[Default Applications]\n" + mimeType + "=" + entry + "\n");
    prepend("XDG_DATA_DIRS", m_folder / "data", "/usr/local/share:/usr/share");
    prepend("XDG_CONFIG_DIRS", m_folder / "config", "/etc/xdg");
}

DefaultHandler::~DefaultHandler()
{
    std::error_code error;
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder, error);
}

std::vector<std::string> DefaultHandler::received() const
{
    std::ifstream file(m_folder / "received.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

void DefaultHandler::forget() const
{
    std::error_code error;
    std::filesystem::remove(m_folder / "received.txt", error);
}

} // namespace test
