#include "screen/VideoFamily.h"

#include "core/AsciiText.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Uuid.h"
#include "files/FileDescription.h"
#include "files/FileHandles.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/HostSupportFolder.h"
#include "screen/VideoExporter.h"
#include "screen/VideoInfo.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

#include <unistd.h>

namespace screen {

namespace {

constexpr const char* kInfoUsage = "info(fileId): a video the app recorded, exported or was given";
constexpr const char* kExportUsage = "export(fileId, {…}): a video the app recorded or the person gave";
constexpr const char* kExportsRefused = "couldn't export: the app's .support folder is not a folder of its own";
constexpr const char* kControlInName = "export: the name can't hold control characters";
constexpr const char* kOwnSource = "export: that name is the video's own: give the edited copy another name";

// The file a call's `id` names in the app's file-id map.
std::optional<std::filesystem::path> fileOfId(const nlohmann::json& body, const host::HTMLExperienceWindowController& controller)
{
    auto id = body.find("id");
    if (id == body.end() || !id->is_string())
        return std::nullopt;
    return files::FileHandles(controller.appId()).useFileId(id->get<std::string>());
}

bool holdsControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// A name in the exports folder no page can ask for.
std::filesystem::path writingFile(const std::filesystem::path& folder)
{
    auto unique = core::makeUUID();
    static unsigned counter = 0;
    return folder / (".export-" + unique.value_or(std::to_string(::getpid()) + "-" + std::to_string(++counter)) + ".mp4");
}

void videoInfoCall(const bridge::CallPointer& call, const host::HTMLExperienceWindowController& controller)
{
    auto file = fileOfId(call->body(), controller);
    if (!file) {
        call->refuse(kInfoUsage);
        return;
    }
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(core::env().loop(), [file = *file] { return measureVideo(file); }, [call](core::Result<VideoInfo> measured) {
            if (measured.has_value())
                call->resolve(videoInfoJSON(measured.value()));
            else
                call->refuse(measured.error().message());
        });
}

// The end of an export: the written file takes the output's name, or goes.
// Both on a worker: on a busy disk a rename of a freshly written file waits
// until its data is written. The output's name is taken until then.
void exportEnded(const bridge::CallPointer& call, const core::WeakPtr<host::HTMLExperienceWindowController>& weak,
    const std::string& name, const std::filesystem::path& output, const std::string& key, const std::filesystem::path& writing,
    std::optional<std::string> error)
{
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(
            core::env().loop(),
            [output, writing, error]() mutable {
                if (!error) {
                    std::error_code renamed;
                    std::filesystem::rename(writing, output, renamed);
                    if (renamed)
                        error = renamed.message();
                }
                if (error) {
                    std::error_code ignored;
                    std::filesystem::remove(writing, ignored);
                }
                return error;
            },
            [call, weak, name, output, key](std::optional<std::string> error) {
                ExportsInProgress::shared().end(key);
                auto* controller = weak.get();
                if (!controller)
                    return;
                if (error) {
                    call->refuse("export: " + *error);
                    return;
                }
                if (controller->isTesting())
                    controller->appendTestLog("video exported: " + name);
                files::FileHandles handles(controller->appId());
                auto showPath = controller->hasAccess("shell") ? files::ShowPath::Yes : files::ShowPath::No;
                call->resolve({ { "file", files::fileInfo(handles, output, showPath) }, { "src", ".support/exports/" + name } });
            });
}

void videoExportCall(const bridge::CallPointer& call, host::HTMLExperienceWindowController& controller)
{
    auto source = fileOfId(call->body(), controller);
    if (!source) {
        call->refuse(kExportUsage);
        return;
    }
    auto given = call->body().find("options");
    auto options = given != call->body().end() && given->is_object() ? *given : nlohmann::json::object();
    // Only a picture of the app's own files is ever drawn, never a path a page names.
    options.erase("backgroundURL");

    auto name = exportFileName(options, *source);
    if (holdsControlCharacter(name)) {
        call->refuse(kControlInName);
        return;
    }
    auto folder = registry::hostSupportSubfolder(controller.folder(), "exports");
    if (!folder) {
        call->refuse(kExportsRefused);
        return;
    }
    auto output = *folder / name;
    if (files::keyPath(output) == files::keyPath(*source)) {
        call->refuse(kOwnSource);
        return;
    }
    auto& inProgress = ExportsInProgress::shared();
    if (inProgress.isWriting(files::keyPath(output))) {
        call->refuse("export: " + name + " is still being written: wait for that export to end");
        return;
    }

    std::optional<std::filesystem::path> picture;
    auto background = options.find("background");
    if (background != options.end() && background->is_object()) {
        auto image = background->find("image");
        if (image != background->end() && image->is_string()) {
            picture = files::FileHandles(controller.appId()).useFileId(image->get<std::string>());
            if (!picture) {
                call->refuse("background {image}: a file id the app has (from " + core::Identity::shared().bridgeAPIName() + ".files)");
                return;
            }
        }
    }

    auto key = files::keyPath(output);
    inProgress.begin(key);
    auto writing = writingFile(*folder);
    auto weak = controller.weakPtr();
    exportVideo(
        core::env().loop(), *source, writing, options, picture,
        [weak, name](double fraction) {
            if (auto* app = weak.get())
                app->sendAppEvent("export", { { "progress", std::round(fraction * 100) / 100 }, { "name", name } });
        },
        [call, weak, name, output, key, writing](const std::optional<std::string>& error) {
            exportEnded(call, weak, name, output, key, writing, error);
        });
}

} // namespace

std::string exportFileName(const nlohmann::json& options, const std::filesystem::path& source)
{
    auto given = options.find("name");
    std::string name = given != options.end() && given->is_string() ? given->get<std::string>() : source.stem().string() + " edited";
    std::replace(name.begin(), name.end(), '/', '-');
    if (!core::asciiLowered(name).ends_with(".mp4"))
        name += ".mp4";
    return name;
}

ExportsInProgress& ExportsInProgress::shared()
{
    return core::env().shared<ExportsInProgress>();
}

void handleVideoCall(const bridge::CallPointer& call, host::HTMLExperienceWindowController& controller)
{
    auto op = call->body().find("op");
    if (op != call->body().end() && op->is_string() && op->get<std::string>() == "info")
        videoInfoCall(call, controller);
    else
        videoExportCall(call, controller);
}

} // namespace screen
