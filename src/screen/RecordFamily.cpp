#include "screen/RecordFamily.h"

#include "bridge/BridgeDispatcher.h"
#include "bridge/NotificationPoster.h"
#include "bridge/PermissionAnswers.h"
#include "bridge/ZelkAIFoundations.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "files/FileDescription.h"
#include "files/FileHandles.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/ActivityJournal.h"
#include "registry/HostSupportFolder.h"
#include "platform/Platform.h"
#include "platform/ScreenCapture.h"
#include "screen/RecordPicker.h"
#include "screen/RecordingFileNames.h"
#include "screen/ScreenRecorder.h"
#include "screen/ShareableContent.h"
#include "screen/TestRecording.h"
#include "screen/VideoFamily.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>

namespace screen {

namespace {

constexpr const char* kAccessOff = "screen recording is off for this app: ask with `ACCESS: screen — why`";
constexpr const char* kUsage = "record: pick(), windows(), start({…}) or stop()";
constexpr const char* kAlreadyRecording = "already recording: stop() first";
constexpr const char* kNotRecording = "not recording";
constexpr const char* kNothingInTests = "a test records nothing: the person tries recording for real";
constexpr const char* kNotSaved = "the recording couldn't be saved";
constexpr const char* kRecordingsRefused = "couldn't record: the app's .support folder is not a folder of its own";
constexpr size_t kReasonInActivity = 100;

std::string fieldText(const nlohmann::json& body, const char* key)
{
    auto value = body.find(key);
    return value != body.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// The first characters of a reason, for the activity journal.
std::string shortReason(const std::string& reason)
{
    if (reason.size() <= kReasonInActivity)
        return reason;
    // Not inside a UTF-8 sequence.
    size_t end = kReasonInActivity;
    while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80)
        --end;
    return reason.substr(0, end);
}

void resumedNotice(host::HTMLExperienceWindowController& controller, const std::string& reason)
{
    registry::ActivityJournal::shared().appendActivity(controller, "info",
        "This computer interrupted the recording (" + shortReason(reason)
            + "): it went on at once, and the pieces are joined when it stops",
        "brenthaw");
}

void endedNotice(host::HTMLExperienceWindowController& controller, const std::string& reason, double elapsed)
{
    auto time = ScreenRecorder::elapsedText(elapsed);
    registry::ActivityJournal::shared().appendActivity(controller, "info",
        "This computer stopped the recording by itself at " + time + " (" + shortReason(reason)
            + "): what was recorded until then is kept. It happens when the screen locks, the computer sleeps or the capture fails",
        "brenthaw");
    controller.sendAppEvent("recording", { { "state", "ended" }, { "reason", reason } });
    auto* poster = bridge::ZelkAIFoundations::shared().notificationPoster();
    if (!poster) {
        core::logLine("Brenthaw: no notification poster for the recording's end");
        return;
    }
    bridge::NotificationRequest request;
    request.identifier = "recording-ended";
    request.title = host::AppNames(controller.appId(), controller.folder()).appName();
    request.body = "This computer stopped the recording at " + time
        + ". What was recorded until then is kept: stop it in the app to save it.";
    request.sound = true;
    poster->postNotification(controller, std::move(request), [](std::optional<std::string>) { });
}

// What record.stop() resolves with.
nlohmann::json stopResult(const std::filesystem::path& file, const StopOutcome& outcome,
    host::HTMLExperienceWindowController& controller)
{
    // Read with the pieces, away from the main thread.
    auto video = outcome.video.value_or(platform::VideoFile {});
    auto result = recordingResult(controller, file, outcome.duration, video.width, video.height, outcome.track, outcome.clicks);
    if (outcome.trackMissing)
        result["trackMissing"] = *outcome.trackMissing;
    if (outcome.clicksMissing)
        result["clicksMissing"] = *outcome.clicksMissing;
    return result;
}

void answerStop(const bridge::CallPointer& call, const core::WeakPtr<host::HTMLExperienceWindowController>& weak,
    const std::string& key, const StopOutcome& outcome)
{
    auto* controller = weak.get();
    if (!controller)
        return;
    Recorders::shared().remove(key);
    std::error_code missing;
    if (!outcome.file || !std::filesystem::exists(*outcome.file, missing)) {
        call->refuse(outcome.file ? kNotSaved : outcome.error.value_or(kNotSaved));
        return;
    }
    call->resolve(stopResult(*outcome.file, outcome, *controller));
}

void start(const bridge::CallPointer& call, host::HTMLExperienceWindowController& controller, const std::string& key)
{
    auto& recorders = Recorders::shared();
    // A start that is still setting up counts as recording too: a second
    // start would orphan its capture.
    if (auto* running = recorders.find(key); running && (running->hasStream() || running->isStarting())) {
        call->refuse(kAlreadyRecording);
        return;
    }
    auto& recorder = recorders.replace(key);
    recorder.appId = controller.appId();
    auto weak = controller.weakPtr();
    recorder.onResumed = [weak](const std::string& reason) {
        if (auto* controller = weak.get())
            resumedNotice(*controller, reason);
    };
    recorder.onEnded = [weak, &recorder](const std::string& reason) {
        if (auto* controller = weak.get())
            endedNotice(*controller, reason, recorder.secondsSinceStart());
    };
    auto options = call->body().find("options");
    recorder.options = RecordOptions::read(options != call->body().end() ? *options : nlohmann::json::object());
    recorder.hidingIds = controller.ownWindowNumbers();
    auto finalURL = registry::hostSupportFilePath(controller.folder(), "recordings/" + RecordingFileNames::recordingName(core::env().loop().wallNow()));
    if (!finalURL) {
        call->refuse(kRecordingsRefused);
        return;
    }
    recorder.finalURL = *finalURL;
    recorder.pieces.clear();
    recorder.resumes = 0;
    auto content = ShareableContent::current(core::env().platform());
    recorder.startRecording(content, recorder.finalURL, true, [call](const std::optional<std::string>& error) {
        if (error)
            call->refuse(*error);
        else
            call->resolve(true);
    });
}

void stop(const bridge::CallPointer& call, host::HTMLExperienceWindowController& controller, const std::string& key)
{
    auto* recorder = Recorders::shared().find(key);
    if (!recorder || !recorder->canStop()) {
        call->refuse(kNotRecording);
        return;
    }
    recorder->stopRecording([call, weak = controller.weakPtr(), key](const StopOutcome& outcome) {
        answerStop(call, weak, key, outcome);
    });
}

} // namespace

Recorders::Recorders(core::Environment& environment)
    : m_environment(environment)
    , m_testCall(recordTestCall)
{
}

Recorders& Recorders::shared()
{
    return core::env().shared<Recorders>();
}

std::string Recorders::recorderKey(const host::HTMLExperienceWindowController& controller)
{
    return controller.appId() + (core::env().defaults().isTrialRun() ? ".trial" : "");
}

ScreenRecorder* Recorders::find(const std::string& key) const
{
    auto found = m_recorders.find(key);
    return found == m_recorders.end() ? nullptr : found->second.get();
}

ScreenRecorder& Recorders::replace(const std::string& key)
{
    auto& slot = m_recorders[key];
    slot = std::make_unique<ScreenRecorder>(m_environment);
    return *slot;
}

void Recorders::remove(const std::string& key)
{
    m_recorders.erase(key);
}

void Recorders::finishAll(std::function<void()> done)
{
    auto left = std::make_shared<size_t>(1);
    auto one = [left, done = std::move(done)] {
        if (--*left == 0 && done)
            done();
    };
    for (auto& [key, recorder] : m_recorders) {
        if (!recorder->canStop())
            continue;
        ++*left;
        recorder->stopRecording([key = key, one](const StopOutcome& outcome) {
            if (outcome.file)
                core::logLine("Brenthaw: the recording of " + key + " was finished as the program quit: " + outcome.file->string());
            one();
        });
    }
    one();
}

nlohmann::json recordingResult(host::HTMLExperienceWindowController& controller, const std::filesystem::path& file, double duration,
    int width, int height, const std::vector<TrackSample>& track, const std::vector<Click>& clicks)
{
    files::FileHandles handles(controller.appId());
    auto showPath = controller.hasAccess("shell") ? files::ShowPath::Yes : files::ShowPath::No;
    return {
        { "file", files::fileInfo(handles, file, showPath) },
        { "src", ".support/recordings/" + file.filename().string() },
        { "duration", std::round(duration * 100) / 100 },
        { "width", width },
        { "height", height },
        { "track", trackJSON(track) },
        { "clicks", clicksJSON(clicks) },
    };
}

std::optional<std::filesystem::path> recordingsFolder(const host::HTMLExperienceWindowController& controller)
{
    return registry::hostSupportSubfolder(controller.folder(), "recordings");
}

bool handleRecordCall(const bridge::CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller)
        return false;
    if (call->action() == "video") {
        handleVideoCall(call, *controller);
        return true;
    }
    if (call->action() != "record")
        return false;
    auto op = fieldText(call->body(), "op");
    auto& environment = core::env();
    if (!controller->hasAccess("screen")) {
        call->refuse(kAccessOff);
        return true;
    }
    if (auto missing = environment.platform().screenCapture().unavailableReason()) {
        call->refuse(*missing);
        return true;
    }
    if (controller->isTesting()) {
        if (const auto& testCall = Recorders::shared().testCall()) {
            testCall(*controller, op, bridge::BridgeCall::replyFor(call));
        } else {
            controller->appendTestLog("record " + op + " (a test records nothing)");
            call->refuse(kNothingInTests);
        }
        return true;
    }
    if (bridge::permissionStatus("screen") != bridge::PermissionState::Allowed) {
        // The desktop asks the person once; this call is not tried again.
        bridge::requestPermission(environment, "screen", [](bool) { });
        call->refuse(bridge::permissionDeniedText(environment, "screen"));
        return true;
    }
    auto key = Recorders::recorderKey(*controller);
    if (op == "pick") {
        RecordPicker::shared().pick(*controller, bridge::BridgeCall::replyFor(call));
    } else if (op == "windows") {
        call->resolve(recordableWindows(ShareableContent::current(environment.platform()), *controller));
    } else if (op == "start") {
        start(call, *controller, key);
    } else if (op == "stop") {
        stop(call, *controller, key);
    } else {
        call->refuse(kUsage);
    }
    return true;
}

void installRecordFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.claimActions(bridge::DispatchStep::Record, { "record", "video" }, handleRecordCall);
}

} // namespace screen
