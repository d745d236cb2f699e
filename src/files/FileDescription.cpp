#include "files/FileDescription.h"

#include "core/IsoDate.h"
#include "files/FileHandles.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <sys/stat.h>

namespace files {

namespace {

constexpr const char* kFolderKind = "public.folder";

std::string takeString(gchar* text)
{
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// A content type that is a real one and no folder.
bool isDataType(const std::string& type)
{
    return !type.empty() && !g_content_type_is_unknown(type.c_str()) && !g_content_type_is_a(type.c_str(), "inode/directory");
}

const std::set<std::string>& registeredTypes()
{
    static const std::set<std::string> types = [] {
        std::set<std::string> names;
        GList* list = g_content_types_get_registered();
        for (GList* item = list; item; item = item->next) {
            names.insert(static_cast<char*>(item->data));
            g_free(item->data);
        }
        g_list_free(list);
        return names;
    }();
    return types;
}

nlohmann::json describe(const std::filesystem::path& path, const std::string& id, ShowPath showPath)
{
    nlohmann::json info = { { "id", id }, { "name", path.filename().string() }, { "folder", false } };
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        bool folder = S_ISDIR(status.st_mode);
        info["folder"] = folder;
        if (!folder)
            info["size"] = static_cast<std::int64_t>(status.st_size);
        auto modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
        info["modified"] = core::formatISO8601(modified);
        if (folder)
            info["kind"] = kFolderKind;
        else if (auto type = mimeTypeOf(path))
            info["kind"] = *type;
    }
    if (showPath == ShowPath::Yes)
        info["path"] = path.string();
    return info;
}

} // namespace

nlohmann::json fileInfo(FileHandles& handles, const std::filesystem::path& path, ShowPath showPath)
{
    return describe(path, handles.fileIdForPath(path), showPath);
}

nlohmann::json fileInfoForEach(FileHandles& handles, const std::vector<std::filesystem::path>& paths, ShowPath showPath,
    FileHandles::Keep keep)
{
    auto ids = handles.fileIdsForPaths(paths, keep);
    auto list = nlohmann::json::array();
    for (std::size_t i = 0; i < paths.size(); ++i)
        list.push_back(describe(paths[i], ids[i], showPath));
    return list;
}

std::vector<std::string> contentTypesForNames(const std::vector<std::string>& names)
{
    std::vector<std::string> types;
    for (const auto& name : names) {
        if (name.empty())
            continue;
        std::string type;
        if (name.find('/') == std::string::npos) {
            gboolean uncertain = FALSE;
            auto guessed = takeString(g_content_type_guess(("file." + name).c_str(), nullptr, 0, &uncertain));
            if (!uncertain)
                type = guessed;
        } else {
            auto fromMime = takeString(g_content_type_from_mime_type(name.c_str()));
            if (registeredTypes().count(fromMime))
                type = fromMime;
        }
        if (!isDataType(type))
            continue;
        auto mime = takeString(g_content_type_get_mime_type(type.c_str()));
        if (!mime.empty() && std::find(types.begin(), types.end(), mime) == types.end())
            types.push_back(mime);
    }
    return types;
}

std::optional<std::string> mimeTypeOf(const std::filesystem::path& path, const std::string* contents)
{
    gboolean uncertain = FALSE;
    auto type = takeString(g_content_type_guess(path.filename().c_str(),
        contents ? reinterpret_cast<const guchar*>(contents->data()) : nullptr, contents ? contents->size() : 0, &uncertain));
    if (type.empty() || g_content_type_is_unknown(type.c_str()))
        return std::nullopt;
    auto mime = takeString(g_content_type_get_mime_type(type.c_str()));
    if (mime.empty())
        return std::nullopt;
    return mime;
}

} // namespace files
