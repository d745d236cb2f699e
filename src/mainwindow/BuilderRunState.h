#pragma once

#include "builder/AgentChat.h"
#include "builder/RunFiles.h"
#include "core/Process.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mainwindow {

// How the agent conversation of a request was started, for usage events.
enum class UsageSession {
    New,
    Resumed,
    Fresh,
};

enum class UsageRequestKind {
    Build,
    Change,
    Question,
    Builtin,
};

struct UsageRequest {
    std::string id;
    UsageRequestKind kind = UsageRequestKind::Build;
    std::chrono::system_clock::time_point started;
};

// The agent command and prompt of the last launch, kept for a retry.
struct LastRun {
    std::string claude;
    std::string prompt;
};

// What the builder keeps about its run in the main window; the builder reads
// and writes these, the window reads `turnSteps`, `working`, `process` and
// `builtInRunning`. The fields an agent turn writes are the base's.
struct BuilderRunState : builder::AgentTurnFields {
    std::unique_ptr<core::ChildProcess> process; // present exactly while an agent runs
    bool stopRequested = false;
    std::string request;
    // For an answer sent on the person's behalf ("Build it"), the request of
    // their own it answered: what a version of the request records.
    std::optional<std::string> answeredRequest;
    int fixAttempts = 0;
    bool planOnly = false;
    UsageSession usageSession = UsageSession::New;
    std::optional<std::string> creditsToken;
    std::optional<LastRun> lastRun;
    bool retriedWithoutSession = false;
    std::optional<UsageRequest> usageRequest;
    std::optional<std::string> requestBase;
    // The request's record in the run files, from its start until its turn ends.
    std::optional<builder::RunRecord> runRecord;
    std::chrono::system_clock::time_point turnStarted = std::chrono::system_clock::now();
    std::function<void(bool)> exampleBuild;
    bool builtInRunning = false;
    bool working = false;

    // Runs once the chat page has finished writing out a streamed reply.
    std::function<void()> afterStream;
};

} // namespace mainwindow
