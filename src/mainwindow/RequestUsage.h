#pragma once

#include "builder/ChecksState.h"
#include "mainwindow/BuilderRunState.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mainwindow {

enum class UsageOutcome {
    Success,
    NothingChanged,
    Error,
    Stopped,
    BlockedAccess,
};

// How a request ended, for its usage event "requestFinished".
struct RequestFinished {
    UsageRequest request; // its kind is "question" unless it succeeded or changed files
    std::string appId;
    UsageOutcome outcome = UsageOutcome::Success;
    double seconds = 0;
    std::optional<std::string> error;
    int fixAttempts = 0;
    std::int64_t changedFiles = 0; // of the commit the request made; 0 without one
    builder::ChecksState checks = builder::ChecksState::None;
    std::vector<std::string> missing; // the reply's "MISSING:" lines
    online::UsageTokens tokens;
    std::optional<std::int64_t> version; // versions of the app after the request's commit
    UsageSession session = UsageSession::New;
    bool planOnly = false;
};

// Where the usage of a build request goes: the usage event of its start and
// the list of requests that a later message may offer to retry. This one
// records the usage events; a test may install another.
class RequestUsage {
public:
    virtual ~RequestUsage();

    // The one of the current environment.
    static RequestUsage& shared();
    static void install(std::unique_ptr<RequestUsage> usage);

    // The usage event "requestStarted".
    virtual void requestStarted(const UsageRequest& request, const std::string& appId);
    // Keeps the request for a retry offered later.
    virtual void rememberRequest(const std::string& id, const std::string& text, const std::string& appId);
    // The usage events of a request's end: "requestFinished", one
    // "capabilityMissing" per missing line and, after a success, "appBuilt".
    virtual void requestFinished(const RequestFinished& finished);
};

} // namespace mainwindow
