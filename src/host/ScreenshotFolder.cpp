#include "host/ScreenshotFolder.h"

#include "core/Paths.h"

#include <libintl.h>

#include <algorithm>
#include <mutex>
#include <system_error>

namespace host {

namespace {

constexpr const char* kFolderName = "Screenshots";
constexpr const char* kFilePrefix = "Screenshot";

// The texts the desktop's screenshot tools translate: their domain and the
// English text. File names carry a time stamp where "%s" stands.
struct Translated {
    const char* domain;
    const char* text;
};
constexpr Translated kFolderTexts[] = { { "gnome-shell", "Screenshots" } };
constexpr Translated kFileTexts[] = {
    { "gnome-shell", "Screenshot from %s" },
    { "gnome-shell", "Screenshot From %s" },
    { "gnome-screenshot", "Screenshot from %s" },
};

std::mutex& catalogLock()
{
    static std::mutex lock;
    return lock;
}

std::filesystem::path& catalogFolder()
{
    static std::filesystem::path folder = "/usr/share/locale";
    return folder;
}

// The text in the person's language, or the English text where no catalog has it.
std::string translated(const Translated& entry)
{
    std::lock_guard guard(catalogLock());
    bindtextdomain(entry.domain, catalogFolder().c_str());
    bind_textdomain_codeset(entry.domain, "UTF-8");
    return dgettext(entry.domain, entry.text);
}

std::string trimmedEnd(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '_' || text.back() == '-'))
        text.pop_back();
    return text;
}

void addOnce(std::vector<std::string>& list, std::string text)
{
    if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end())
        list.push_back(std::move(text));
}

} // namespace

std::vector<std::string> screenshotFolderNames()
{
    std::vector<std::string> names;
    for (const auto& entry : kFolderTexts)
        addOnce(names, translated(entry));
    addOnce(names, kFolderName);
    return names;
}

std::vector<std::string> screenshotFilePrefixes()
{
    std::vector<std::string> prefixes;
    for (const auto& entry : kFileTexts) {
        auto text = translated(entry);
        // The words before the time stamp; a translation that puts the stamp first has none.
        auto stamp = text.find("%s");
        addOnce(prefixes, trimmedEnd(text.substr(0, stamp)));
    }
    addOnce(prefixes, kFilePrefix);
    return prefixes;
}

void setScreenshotCatalogFolder(const std::filesystem::path& folder)
{
    std::lock_guard guard(catalogLock());
    catalogFolder() = folder;
}

std::filesystem::path screenshotFolder(const core::Paths& paths)
{
    std::error_code error;
    for (const auto& name : screenshotFolderNames()) {
        auto folder = paths.pictures / name;
        if (std::filesystem::is_directory(folder, error))
            return folder;
    }
    return paths.desktop;
}

} // namespace host
