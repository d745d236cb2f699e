#include "files/FilesFamily.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeDispatcher.h"
#include "core/Base64.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "files/ClipboardCalls.h"
#include "files/FileChanges.h"
#include "files/FileDescription.h"
#include "files/FileHandles.h"
#include "files/FileWatcher.h"
#include "files/FolderGrants.h"
#include "files/PageBytes.h"
#include "host/AccessSwitches.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ScreenshotFolder.h"
#include "platform/Application.h"
#include "platform/FilePanels.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "platform/Workspace.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

using bridge::CallPointer;
using Controller = host::HTMLExperienceWindowController;

constexpr std::int64_t kReadLimit = 25'000'000; // bytes
constexpr std::size_t kListLimit = 5000; // entries
constexpr const char* kUntitled = "untitled";

constexpr const char* kPathNeedsShell = "a file's path is for commands: needs Full access (`ACCESS: shell — why`)";
constexpr const char* kPathUsage = "path(id): a file the person gave";
constexpr const char* kSaveDataUsage = "save(data, {as}): text, JSON or a data: URL";
constexpr const char* kSaveCopyUsage = "save({file: id}): a file the app has";
constexpr const char* kReadUsage = "read(id): a file the person gave";
constexpr const char* kReadLimitSentence = "read: up to 25 MB";
constexpr const char* kReadFolder = "read(id): a file, not a folder (list(id) shows what a folder holds)";
constexpr const char* kRevealUsage = "reveal(id): a file the person gave";
constexpr const char* kFilesOff = "Files is off for this app: ask with `ACCESS: files — why`";

platform::Platform& platform()
{
    return core::env().platform();
}

ShowPath showPath(const Controller& controller)
{
    return controller.hasAccess("shell") ? ShowPath::Yes : ShowPath::No;
}

std::optional<std::filesystem::path> resolvedId(const CallPointer& call, FileHandles& handles)
{
    auto id = bridge::stringArgument(call->body(), "id");
    if (!id)
        return std::nullopt;
    return handles.useFileId(*id);
}

// The sentence for a file whose stored path now resolves to another place.
std::string leadsElsewhereSentence(const std::string& usage, const std::filesystem::path& path)
{
    return usage + ": " + path.filename().string() + " now leads somewhere else; ask the person for it again";
}

// Shows the panel on the app's window when that is a shown window-style
// window, else modal for the whole program. The answer comes on the main loop.
void presentPanelForApp(Controller& controller, platform::FilePanelRequest request, platform::FilePanels::Completion completion)
{
    platform().application().activateIgnoringOtherApps();
    if (controller.style() == Controller::Style::Window && controller.window().isVisible())
        request.parent = &controller.window();
    platform().filePanels().runPanel(request, std::move(completion));
}

// The folder a suggestion names, when it names one.
std::optional<std::filesystem::path> suggestedFolder(const std::string& suggestion)
{
    const auto& paths = core::env().paths();
    if (suggestion == "desktop")
        return paths.desktop;
    if (suggestion == "downloads")
        return paths.downloads;
    if (suggestion == "documents")
        return paths.documents;
    if (suggestion == "screenshots")
        return host::screenshotFolder(paths);
    return std::nullopt;
}

void openFiles(Controller& controller, const CallPointer& call)
{
    if (controller.isTesting()) {
        controller.appendTestLog("open dialog (the person picks files)");
        call->resolve(nlohmann::json::array());
        return;
    }
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelKind::Open;
    request.multiple = bridge::booleanArgument(call->body(), "multiple").value_or(false);
    if (auto types = call->body().find("types"); types != call->body().end() && types->is_array()) {
        std::vector<std::string> names;
        for (const auto& type : *types)
            if (type.is_string())
                names.push_back(type.get<std::string>());
        request.mimeTypes = contentTypesForNames(names);
    }
    presentPanelForApp(controller, request, [call](std::vector<std::filesystem::path> chosen) {
        auto* controller = call->controller();
        if (!controller) {
            call->resolve(nlohmann::json::array());
            return;
        }
        FileHandles handles(controller->appId());
        call->resolve(fileInfoForEach(handles, chosen, showPath(*controller)));
    });
}

// Copies through a temporary file beside the target, renamed over it.
std::optional<std::string> copyReplacing(const std::filesystem::path& source, const std::filesystem::path& target)
{
    auto temporary = target.parent_path() / ("." + target.filename().string() + ".copying");
    std::error_code error;
    std::filesystem::remove_all(temporary, error);
    if (std::filesystem::is_directory(source, error))
        std::filesystem::copy(source, temporary,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    else
        std::filesystem::copy_file(source, temporary, error);
    if (!error)
        std::filesystem::rename(temporary, target, error);
    if (!error)
        return std::nullopt;
    std::error_code ignored;
    std::filesystem::remove_all(temporary, ignored);
    return "save: couldn't copy " + source.filename().string() + ": " + error.message();
}

std::optional<std::string> writeBytes(const std::filesystem::path& target, const std::string& bytes)
{
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    if (file)
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file)
        file.close();
    if (file)
        return std::nullopt;
    return "save: couldn't write " + target.filename().string() + ": " + std::strerror(errno);
}

// Saves write or copy on a worker of their own: a folder copied can take long.
core::DispatchQueue& saving()
{
    static auto* queue = new core::DispatchQueue("files.save", 1);
    return *queue;
}

// The page's answer once a save is written: the file, or why not.
void savedAs(const CallPointer& call, const std::filesystem::path& target, const std::optional<std::string>& failure)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(nullptr);
        return;
    }
    if (failure) {
        call->refuse(*failure);
        return;
    }
    FileHandles handles(controller->appId());
    call->resolve(fileInfo(handles, target, showPath(*controller)));
}

std::string testSaveFailure(const std::filesystem::path& location, const core::Error& error)
{
    core::logLine("ZelkAI: " + error.message());
    return "save: couldn't keep " + location.filename().string() + " for this test run";
}

void saveCopy(Controller& controller, const CallPointer& call, const std::string& fileId)
{
    FileHandles handles(controller.appId());
    auto source = handles.useFileId(fileId);
    if (!source) {
        call->refuse(kSaveCopyUsage);
        return;
    }
    if (FileHandles::leadsElsewhere(*source)) {
        call->refuse(leadsElsewhereSentence("save({file: id})", *source));
        return;
    }
    auto sourceName = source->filename().string();
    auto name = bridge::stringArgument(call->body(), "name").value_or(sourceName);
    if (controller.isTesting()) {
        controller.appendTestLog("save dialog: " + name + " (a copy of " + sourceName + ")");
        auto location = testSaveLocation(controller.folder(), name);
        if (keyPath(location) != keyPath(*source)) {
            auto saved = copyTestSave(controller.folder(), name, *source);
            if (!saved.has_value()) {
                call->refuse(testSaveFailure(location, saved.error()));
                return;
            }
        }
        call->resolve(fileInfo(handles, location, showPath(controller)));
        return;
    }
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelKind::Save;
    request.suggestedName = name;
    presentPanelForApp(controller, request, [call, source = *source](std::vector<std::filesystem::path> chosen) {
        auto* controller = call->controller();
        if (!controller || chosen.empty()) {
            call->resolve(nullptr);
            return;
        }
        auto target = chosen.front();
        // A copy onto its own source would only lose it.
        bool sameFile = keyPath(target) == keyPath(source);
        saving().async(
            core::env().loop(),
            [source, target, sameFile] { return sameFile ? std::nullopt : copyReplacing(source, target); },
            [call, target](std::optional<std::string> failure) { savedAs(call, target, failure); });
    });
}

void saveFile(Controller& controller, const CallPointer& call)
{
    const auto& body = call->body();
    auto data = body.find("data");
    const nlohmann::json* value = data != body.end() ? &*data : nullptr;
    if (value && value->is_object()) {
        if (auto file = value->find("file"); file != value->end() && file->is_string()) {
            saveCopy(controller, call, file->get<std::string>());
            return;
        }
    }
    auto bytes = dataFromJSValue(value, bridge::stringArgument(body, "as"));
    if (!bytes) {
        call->refuse(kSaveDataUsage);
        return;
    }
    auto name = bridge::stringArgument(body, "name").value_or(kUntitled);
    if (controller.isTesting()) {
        controller.appendTestLog("save dialog: " + name + " (" + std::to_string(bytes->size()) + " bytes)");
        auto saved = writeTestSave(controller.folder(), name, *bytes);
        if (!saved.has_value()) {
            call->refuse(testSaveFailure(testSaveLocation(controller.folder(), name), saved.error()));
            return;
        }
        FileHandles handles(controller.appId());
        call->resolve(fileInfo(handles, saved.value(), showPath(controller)));
        return;
    }
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelKind::Save;
    request.suggestedName = name;
    presentPanelForApp(controller, request, [call, bytes = std::move(*bytes)](std::vector<std::filesystem::path> chosen) {
        auto* controller = call->controller();
        if (!controller || chosen.empty()) {
            call->resolve(nullptr);
            return;
        }
        auto target = chosen.front();
        saving().async(
            core::env().loop(), [target, bytes = std::move(bytes)] { return writeBytes(target, bytes); },
            [call, target](std::optional<std::string> failure) { savedAs(call, target, failure); });
    });
}

void allowFolderOp(Controller& controller, const CallPointer& call)
{
    if (controller.isTesting()) {
        controller.appendTestLog("folder dialog (the person picks a folder)");
        call->resolve(nullptr);
        return;
    }
    pickFolderForApp(bridge::stringArgument(call->body(), "suggest"), controller, [call](std::optional<std::filesystem::path> chosen) {
        auto* controller = call->controller();
        if (!controller || !chosen) {
            call->resolve(nullptr);
            return;
        }
        allowFolder(*controller, *chosen);
        FileHandles handles(controller->appId());
        call->resolve(fileInfo(handles, *chosen, showPath(*controller)));
    });
}

void allowedFolders(Controller& controller, const CallPointer& call)
{
    FileHandles handles(controller.appId());
    call->resolve(fileInfoForEach(handles, handles.allowedFolderPaths(), showPath(controller)));
}

void filePath(Controller& controller, const CallPointer& call)
{
    if (!controller.hasAccess("shell")) {
        call->refuse(kPathNeedsShell);
        return;
    }
    FileHandles handles(controller.appId());
    auto path = resolvedId(call, handles);
    if (!path) {
        call->refuse(kPathUsage);
        return;
    }
    call->resolve(path->string());
}

// The folder's entries in the order the file system gives them, hidden ones
// left out, and only those whose resolved path is reachable: a link that
// leads out of the allowed folders is not listed. Stops at the limit.
std::vector<std::filesystem::path> listedEntries(const std::filesystem::path& folder, bool recursive,
    const std::vector<std::filesystem::path>& allowed)
{
    std::vector<std::filesystem::path> entries;
    auto take = [&](const std::filesystem::directory_entry& entry) {
        if (isInsideFolders(keyPath(entry.path()), allowed))
            entries.push_back(entry.path());
        return entries.size() < kListLimit;
    };
    auto isHidden = [](const std::filesystem::path& path) { return path.filename().string().rfind('.', 0) == 0; };
    std::error_code error;
    auto options = std::filesystem::directory_options::skip_permission_denied;
    if (recursive) {
        std::filesystem::recursive_directory_iterator it(folder, options, error), end;
        for (; !error && it != end; it.increment(error)) {
            if (isHidden(it->path())) {
                it.disable_recursion_pending();
                continue;
            }
            if (!take(*it))
                break;
        }
    } else {
        std::filesystem::directory_iterator it(folder, options, error), end;
        for (; !error && it != end; it.increment(error)) {
            if (isHidden(it->path()))
                continue;
            if (!take(*it))
                break;
        }
    }
    return entries;
}

void listFolder(Controller& controller, const CallPointer& call)
{
    FileHandles handles(controller.appId());
    auto id = bridge::stringArgument(call->body(), "id");
    auto folder = resolvedId(call, handles);
    auto allowedIds = handles.readAllowedFolders();
    bool isAllowedFolder = id && std::find(allowedIds.begin(), allowedIds.end(), *id) != allowedIds.end();
    if (!folder || !(isAllowedFolder || handles.isReachablePath(*folder))) {
        call->refuse("list(id): an allowed folder (" + core::Identity::shared().bridgeAPIName() + ".files.allowFolder())");
        return;
    }
    bool recursive = bridge::booleanArgument(call->body(), "recursive").value_or(false);
    // The folder is walked on a worker: a deep one takes long.
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(
            core::env().loop(),
            [folder = *folder, recursive, allowed = handles.allowedFolderPaths()] { return listedEntries(folder, recursive, allowed); },
            [call](std::vector<std::filesystem::path> entries) {
                auto* controller = call->controller();
                if (!controller) {
                    call->resolve(nlohmann::json::array());
                    return;
                }
                FileHandles handles(controller->appId());
                // A listing's ids are stored only once the page uses one.
                call->resolve(fileInfoForEach(handles, entries, showPath(*controller), FileHandles::Keep::UntilUsed));
            });
}

// The whole file, when it is a regular file of at most the read limit.
struct ReadOutcome {
    std::optional<std::string> bytes;
    std::string refusal;
};

ReadOutcome readWhole(const std::filesystem::path& path)
{
    auto name = path.filename().string();
    // The stored path is resolved already: a link in its place is not followed,
    // and a pipe must not hold the worker.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return { std::nullopt, errno == ENOENT ? kReadLimitSentence : "read: can't read " + name };
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return { std::nullopt, kReadLimitSentence };
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return { std::nullopt, kReadFolder };
    }
    if (status.st_size > kReadLimit) {
        ::close(fd);
        return { std::nullopt, kReadLimitSentence };
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (done != bytes.size())
        return { std::nullopt, "read: can't read " + name };
    return { std::move(bytes), {} };
}

// The page's value for a file read as `as`, as JSON text, or the refusal.
struct ReadAnswer {
    std::optional<std::string> valueJSON;
    std::string refusal;
};

ReadAnswer readAs(const std::filesystem::path& path, const std::string& as)
{
    auto outcome = readWhole(path);
    if (!outcome.bytes)
        return { std::nullopt, outcome.refusal };
    const auto& bytes = *outcome.bytes;
    auto asText = [](const std::string& value) { return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
    if (as == "dataURL") {
        auto mime = mimeTypeOf(path, &bytes).value_or("application/octet-stream");
        return { asText("data:" + mime + ";base64," + core::encodeBase64(bytes)), {} };
    }
    if (as == "json") {
        try {
            return { nlohmann::json::parse(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {} };
        } catch (const nlohmann::json::exception&) {
            return { std::nullopt, "read: " + path.filename().string() + " isn't JSON" };
        }
    }
    gchar* text = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string valid = text;
    g_free(text);
    return { asText(valid), {} };
}

void readFile(Controller& controller, const CallPointer& call)
{
    FileHandles handles(controller.appId());
    auto path = resolvedId(call, handles);
    if (!path) {
        call->refuse(kReadUsage);
        return;
    }
    if (FileHandles::leadsElsewhere(*path)) {
        call->refuse(leadsElsewhereSentence("read(id)", *path));
        return;
    }
    // Up to 25 MB read, encoded or parsed on a worker.
    auto as = bridge::stringArgument(call->body(), "as").value_or("text");
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(core::env().loop(), [path = *path, as] { return readAs(path, as); }, [call](ReadAnswer answer) {
            if (answer.valueJSON)
                call->resolveJSONText(std::move(*answer.valueJSON));
            else
                call->refuse(answer.refusal);
        });
}

void revealFile(Controller& controller, const CallPointer& call)
{
    FileHandles handles(controller.appId());
    auto path = resolvedId(call, handles);
    if (!path) {
        call->refuse(kRevealUsage);
        return;
    }
    platform().workspace().revealFile(*path);
    call->resolve(true);
}

// The ops that change what an allowed folder holds need Files.
template<void (*op)(Controller&, const CallPointer&)>
void needingFiles(Controller& controller, const CallPointer& call)
{
    if (!controller.hasAccess("files")) {
        call->refuse(kFilesOff);
        return;
    }
    op(controller, call);
}

bool handleFilesCall(const CallPointer& call)
{
    using Op = void (*)(Controller&, const CallPointer&);
    static const std::map<std::string, Op> kOps {
        { "open", openFiles },
        { "path", filePath },
        { "save", saveFile },
        { "allowFolder", allowFolderOp },
        { "folders", allowedFolders },
        { "list", listFolder },
        { "read", readFile },
        { "write", writeFileOp },
        { "move", needingFiles<moveOp> },
        { "makeFolder", needingFiles<makeFolderOp> },
        { "trash", needingFiles<trashOp> },
        { "reveal", revealFile },
    };
    auto op = kOps.find(bridge::stringArgument(call->body(), "op").value_or(""));
    if (op == kOps.end())
        return false;
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(nullptr);
        return true;
    }
    op->second(*controller, call);
    return true;
}

} // namespace

void installFilesFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.claimActions(bridge::DispatchStep::Files, { "files" }, handleFilesCall);
    dispatcher.claimActions(bridge::DispatchStep::Files, { "clipboard" }, handleClipboardCall);
}

// Granting folders, for the files calls and the main window alike.
void allowFolder(Controller& controller, const std::filesystem::path& folder)
{
    if (FileHandles(controller.appId()).addAllowedFolder(folder))
        FileWatcher::shared().updateFileWatcher();
    if (controller.hasAccess("files"))
        return;
    host::ExperienceSettings(controller.appId()).setAppSetting("files", std::string("on"));
    host::AccessSwitches::shared().applyAccessChange(controller.appId(), "files", true);
    core::env().notifications().post(host::ExperienceSettings::kAccessDidChange);
}

void pickFolderForApp(const std::optional<std::string>& suggest, Controller& controller, FolderPicked completion)
{
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelKind::ChooseFolder;
    request.acceptLabel = "Allow";
    request.message = host::AppNames(controller.appId(), controller.folder()).appName()
        + " will see and change what's in this folder.";
    if (suggest)
        request.startFolder = suggestedFolder(*suggest);
    presentPanelForApp(controller, request, [completion = std::move(completion)](std::vector<std::filesystem::path> chosen) {
        completion(chosen.empty() ? std::nullopt : std::optional<std::filesystem::path>(chosen.front()));
    });
}

} // namespace files
