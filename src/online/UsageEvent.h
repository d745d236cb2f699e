#pragma once

#include "online/UsageTokens.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace host {
class HTMLExperienceWindowController;
}

namespace online::Usage {

enum class RequestKind { Build, Change, Question, Builtin };
enum class Outcome { Success, NothingChanged, Error, Stopped, BlockedAccess };
enum class Checks { Passed, None, Failed };
enum class Session { New, Resumed, Fresh };
enum class BuildKind { Created, Change, Builtin };
enum class ErrorKind { Js, ApiRefused, MacDenied, BackgroundStopped };

using Tokens = UsageTokens;
// An app the event is about; it lives at least as long as the event is recorded.
using App = std::reference_wrapper<host::HTMLExperienceWindowController>;
using OptionalApp = host::HTMLExperienceWindowController*;

struct AppInstalled {
    bool reinstall = false;
};
struct AppUpdated {
    std::string from;
    std::string to;
};
struct RequestStarted {
    std::string id;
    RequestKind kind = RequestKind::Build;
    OptionalApp app = nullptr;
};
struct RequestFinished {
    std::string id;
    RequestKind kind = RequestKind::Build;
    Outcome outcome = Outcome::Success;
    double seconds = 0;
    std::optional<std::string> error;
    std::int64_t fixAttempts = 0;
    std::int64_t changedFiles = 0;
    Checks checks = Checks::None;
    std::int64_t missing = 0;
    Tokens tokens;
    std::optional<std::int64_t> version;
    OptionalApp app = nullptr;
    Session session = Session::New;
    bool planOnly = false;
};
struct AppBuilt {
    App app;
    BuildKind kind = BuildKind::Created;
};
struct VersionRestored {
    App app;
    std::string kind; // "undo", "restore" or "start_over"
};
struct AppValue {
    App app;
    std::string action;
    bool byPerson = true;
};
struct AppError {
    App app;
    ErrorKind kind = ErrorKind::Js;
    std::optional<std::string> api;
    std::string message;
};
struct CapabilityMissing {
    std::string what;
    OptionalApp app = nullptr;
    std::optional<std::string> request;
};
struct MessageShown {
    std::string id;
    std::string placement;
};
struct MessageActed {
    std::string id;
    std::string placement;
    std::string action;
};
struct MessageDismissed {
    std::string id;
    std::string placement;
};
struct OnboardingStarted {
    std::string path;
    bool otherAgent = false;
};
struct OnboardingCompleted {
    std::string outcome;
    std::string path;
    App app;
};
struct AppCreated {
    App app;
    std::string how;
    std::string via;
};
struct BuildModeChosen {
    std::string mode;
    std::string by;
    bool claudeCode = false;
};
struct SpaceCreated {
    std::int64_t apps = 0;
    std::string via;
    std::int64_t spaces = 0;
};
struct SpaceAppsMoved {
    std::int64_t count = 0;
    std::string how;
    std::string to;
};
struct SpaceDeleted {
    std::int64_t apps = 0;
    std::int64_t spaces = 0;
};

// One usage event of the catalogue, its cases in catalogue order.
using Event = std::variant<AppInstalled, AppUpdated, RequestStarted, RequestFinished, AppBuilt, VersionRestored, AppValue, AppError,
    CapabilityMissing, MessageShown, MessageActed, MessageDismissed, OnboardingStarted, OnboardingCompleted, AppCreated,
    BuildModeChosen, SpaceCreated, SpaceAppsMoved, SpaceDeleted>;

const char* rawValue(RequestKind kind);
const char* rawValue(Outcome outcome);
const char* rawValue(Session session);
const char* rawValue(BuildKind kind);

} // namespace online::Usage

namespace online {

// The event's name on the wire.
std::string usageEventName(const Usage::Event& event);
// The event's "props": text keys to texts, integers and Booleans; a property
// that applies only sometimes is left out, never sent as null.
nlohmann::json usageEventProperties(const Usage::Event& event);

// "example:<id>" for an app made from an example the catalog still has,
// "kind:<id>" for a built-in kind other than the general one, "chat_built"
// once its folder has two versions, else "blank".
std::string appOrigin(host::HTMLExperienceWindowController& app);
// The same from what is already known of the app: the manifest's "example"
// and its number of versions, asked for only when the origin depends on it.
std::string appOriginFrom(const std::string& appId, const std::optional<std::string>& exampleId,
    const std::function<std::int64_t()>& versionCount);
// The age of the app's folder in whole days: "0", "1-7", "8-30" or ">30";
// "0" when the file system keeps no creation time.
std::string appAgeBucket(host::HTMLExperienceWindowController& app);
// One of the eight categories, exactly as the manifest writes it; none otherwise.
std::optional<std::string> appCategory(host::HTMLExperienceWindowController& app);
// "<10s", "10-60s", "1-5m", "5-15m" or ">15m".
std::string usageDurationBucket(double seconds);
// The app's usage key ("" only when none could be made).
std::string usageKeyOf(host::HTMLExperienceWindowController& app);

} // namespace online
