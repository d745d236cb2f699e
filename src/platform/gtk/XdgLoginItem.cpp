#include "platform/gtk/XdgLoginItem.h"

#include "core/FileUtilities.h"

#include <cerrno>
#include <cstring>

namespace platform::gtk {

namespace {
// Exec values quote arguments with reserved characters; backslash, quote, dollar and backtick are escaped.
std::string quoteExec(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    // The desktop-entry string level escapes backslashes once more.
    for (char c : quoted) {
        if (c == '\\')
            escaped += "\\\\";
        else
            escaped += c;
    }
    return escaped;
}

std::string singleLine(const std::string& text)
{
    std::string line;
    for (char c : text)
        line += (c == '\n' || c == '\r') ? ' ' : c;
    return line;
}
}

XdgLoginItem::XdgLoginItem(std::filesystem::path autostartFolder, std::string applicationId, std::string displayName,
    std::filesystem::path executable)
    : m_folder(std::move(autostartFolder))
    , m_id(std::move(applicationId))
    , m_displayName(std::move(displayName))
    , m_executable(std::move(executable))
{
}

std::string XdgLoginItem::entryText() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name="
        + singleLine(m_displayName.empty() ? std::string("ZelkAI") : m_displayName) + "\n"
        + "Exec=" + quoteExec(m_executable.string()) + "\n"
        + "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

LoginItem::Status XdgLoginItem::status() const
{
    std::error_code ec;
    if (!std::filesystem::exists(entryFile(), ec))
        return Status::NotRegistered;
    auto text = core::readTextFile(entryFile());
    if (!text.has_value())
        return Status::NotFound;
    // Hidden=true is how a person turns an autostart entry off.
    if (text.value().find("\nHidden=true") != std::string::npos)
        return Status::NotRegistered;
    return Status::Enabled;
}

core::Result<void> XdgLoginItem::registerItem()
{
    return core::writeFileAtomically(entryFile(), entryText());
}

core::Result<void> XdgLoginItem::unregisterItem()
{
    std::error_code ec;
    std::filesystem::remove(entryFile(), ec);
    if (ec)
        return core::Error("Could not remove " + entryFile().string() + ": " + ec.message());
    return core::ok();
}

} // namespace platform::gtk
