#include "files/FileChanges.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeCall.h"
#include "core/FileUtilities.h"
#include "files/FileDescription.h"
#include "files/FileHandles.h"
#include "files/PageBytes.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/ActivityJournal.h"
#include "registry/Trash.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace files {

namespace {

using bridge::CallPointer;
using Controller = host::HTMLExperienceWindowController;

constexpr const char* kAuthor = "brenthaw";
constexpr const char* kWriteUsage = "write(id, data, {as}): a file the person gave";
constexpr const char* kMoveUsage = "move(id, folderId): both inside allowed folders";
constexpr const char* kMoveNameUsage = "move(id, folderId, {name}): name is one plain file name, without \"/\"";
constexpr const char* kMakeFolderUsage = "makeFolder(parentId, name)";
constexpr const char* kTrashUsage = "trash(id): something inside an allowed folder";

ShowPath showPath(const Controller& controller)
{
    return controller.hasAccess("shell") ? ShowPath::Yes : ShowPath::No;
}

void tell(Controller& controller, const std::string& kind, const std::string& text)
{
    registry::ActivityJournal::shared().appendActivity(controller, kind, text, kAuthor);
}

std::string emphasised(const std::string& name)
{
    return "*" + name + "*";
}

std::optional<std::filesystem::path> resolved(const CallPointer& call, FileHandles& handles, const char* key)
{
    auto id = bridge::stringArgument(call->body(), key);
    if (!id)
        return std::nullopt;
    return handles.useFileId(*id);
}

// One component that names an entry of a folder: not empty, no "/", not "." or "..".
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool isDirectory(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool entryExists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// "a.txt" → "a 2.txt", "notes" → "notes 2".
std::string numberedName(const std::filesystem::path& ownName, int counter)
{
    auto stem = ownName.stem().string();
    auto extension = ownName.extension().string();
    return stem + " " + std::to_string(counter) + extension;
}

// The first free place in the folder: the name, else the item's own name numbered from 2.
std::filesystem::path freeTarget(const std::filesystem::path& folder, const std::string& name,
    const std::filesystem::path& ownName, int& counter)
{
    auto target = folder / name;
    while (entryExists(target))
        target = folder / numberedName(ownName, counter++);
    return target;
}

// Renames without ever replacing what is at the target; across file systems
// the file is copied and the original removed.
std::optional<std::string> moveItem(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
        return std::string(std::strerror(errno));
    GFile* source = g_file_new_for_path(from.c_str());
    GFile* target = g_file_new_for_path(to.c_str());
    GError* error = nullptr;
    g_file_move(source, target, GFileCopyFlags(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA), nullptr,
        nullptr, nullptr, &error);
    g_object_unref(source);
    g_object_unref(target);
    if (!error)
        return std::nullopt;
    std::string message = error->message;
    g_error_free(error);
    return message;
}

} // namespace

void writeFileOp(Controller& controller, const CallPointer& call)
{
    FileHandles handles(controller.appId());
    auto path = resolved(call, handles, "id");
    if (!path) {
        call->refuse(kWriteUsage);
        return;
    }
    const auto& body = call->body();
    auto data = body.find("data");
    auto bytes = dataFromJSValue(data != body.end() ? &*data : nullptr, bridge::stringArgument(body, "as"));
    if (!bytes) {
        call->refuse(kWriteUsage);
        return;
    }
    auto name = path->filename().string();
    if (FileHandles::leadsElsewhere(*path)) {
        call->refuse(std::string("write(id, data, {as}): ") + name + " now leads somewhere else; ask the person for it again");
        return;
    }
    // A folder, a pipe or a device is never replaced by a file.
    std::error_code error;
    auto type = std::filesystem::status(*path, error).type();
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular) {
        call->refuse(std::string("write(id, data, {as}): ") + name + " is not a file (a folder, a pipe or a device): only files are written");
        return;
    }
    if (controller.isTesting()) {
        controller.appendTestLog("write " + name + " (" + std::to_string(bytes->size()) + " bytes)");
        call->resolve(true);
        return;
    }
    auto written = core::writeFileAtomically(*path, *bytes);
    if (!written.has_value()) {
        tell(controller, "error", "Couldn't write " + emphasised(name) + ": " + written.error().message());
        call->refuse(written.error().message());
        return;
    }
    tell(controller, "done", "Wrote " + emphasised(handles.displayPath(*path)));
    call->resolve(true);
}

void moveOp(Controller& controller, const CallPointer& call)
{
    FileHandles handles(controller.appId());
    auto item = resolved(call, handles, "id");
    auto folder = resolved(call, handles, "folder");
    if (!item || !folder || !isDirectory(*folder) || !handles.isReachablePath(*item)
        || !handles.isReachablePath(*folder)) {
        call->refuse(kMoveUsage);
        return;
    }
    auto ownName = item->filename();
    auto name = bridge::stringArgument(call->body(), "name").value_or(ownName.string());
    if (!isPlainName(name)) {
        call->refuse(kMoveNameUsage);
        return;
    }
    int counter = 2;
    auto target = freeTarget(*folder, name, ownName, counter);
    if (!handles.isReachablePath(target)) {
        call->refuse(kMoveUsage);
        return;
    }
    if (controller.isTesting()) {
        controller.appendTestLog("move " + ownName.string() + " → " + folder->filename().string() + "/");
        call->resolve({ { "id", "f_test" }, { "name", target.filename().string() } });
        return;
    }
    auto oldDisplay = handles.displayPath(*item);
    auto failure = moveItem(*item, target);
    // Something took the free name in the meantime: the next free number.
    while (failure && entryExists(*item) && entryExists(target) && counter < 10000) {
        target = freeTarget(*folder, numberedName(ownName, counter++), ownName, counter);
        failure = moveItem(*item, target);
    }
    if (failure) {
        tell(controller, "error", "Couldn't move " + emphasised(ownName.string()) + ": " + *failure);
        call->refuse(*failure);
        return;
    }
    if (keyPath(item->parent_path()) == keyPath(target.parent_path()))
        tell(controller, "done", "Renamed " + emphasised(ownName.string()) + " to " + emphasised(target.filename().string()));
    else
        tell(controller, "done", "Moved " + emphasised(oldDisplay) + " to " + emphasised(handles.displayPath(target)));
    call->resolve(fileInfo(handles, target, showPath(controller)));
}

void makeFolderOp(Controller& controller, const CallPointer& call)
{
    FileHandles handles(controller.appId());
    auto parent = resolved(call, handles, "id");
    auto name = bridge::stringArgument(call->body(), "name");
    if (!parent || !name || !isPlainName(*name) || !isDirectory(*parent) || !handles.isReachablePath(*parent)) {
        call->refuse(kMakeFolderUsage);
        return;
    }
    auto target = *parent / *name;
    // A link of that name may lead out of the allowed folders.
    if (!handles.isReachablePath(target)) {
        call->refuse(kMakeFolderUsage);
        return;
    }
    if (controller.isTesting()) {
        controller.appendTestLog("make folder " + *name);
        call->resolve({ { "id", "f_test" }, { "name", *name }, { "folder", true } });
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(target, error);
    if (error && !isDirectory(target)) {
        call->refuse(error.message());
        return;
    }
    if (!isDirectory(target)) {
        call->refuse(std::strerror(EEXIST));
        return;
    }
    tell(controller, "done", "Made the folder " + emphasised(handles.displayPath(target)));
    call->resolve(fileInfo(handles, target, showPath(controller)));
}

void trashOp(Controller& controller, const CallPointer& call)
{
    FileHandles handles(controller.appId());
    auto id = bridge::stringArgument(call->body(), "id");
    auto item = resolved(call, handles, "id");
    auto allowed = handles.readAllowedFolders();
    if (!item || !handles.isReachablePath(*item) || std::find(allowed.begin(), allowed.end(), *id) != allowed.end()) {
        call->refuse(kTrashUsage);
        return;
    }
    auto name = item->filename().string();
    if (controller.isTesting()) {
        controller.appendTestLog("trash " + name);
        call->resolve(true);
        return;
    }
    auto display = handles.displayPath(*item);
    auto trashed = registry::moveToTrash(*item);
    if (!trashed.has_value()) {
        tell(controller, "error", "Couldn't move " + emphasised(name) + " to the Trash: " + trashed.error().message());
        call->refuse(trashed.error().message());
        return;
    }
    tell(controller, "done", "Moved " + emphasised(display) + " to the Trash");
    call->resolve(true);
}

} // namespace files
