#pragma once

#include "mainwindow/BuilderRunState.h"

#include <memory>
#include <string>

namespace mainwindow {

// Where the usage of a build request goes: the usage event of its start and
// the list of requests that a later message may offer to retry. The usage
// subsystem installs its own; this base records nothing.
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
};

} // namespace mainwindow
