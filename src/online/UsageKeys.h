#pragma once

// Names of the usage records that the program and the maker's ingest
// function share: the event names, property keys and values that are ours
// to choose. Each differs from the others of its kind.
namespace online::UsageKeys {

// Event names.
inline constexpr const char* kAppBuiltEvent = "app_built";
inline constexpr const char* kAppErrorEvent = "app_error";
inline constexpr const char* kMessageActedEvent = "message_acted";
inline constexpr const char* kSpaceCreatedEvent = "space_created";
inline constexpr const char* kSpaceDeletedEvent = "space_deleted";
// The one record sent outside the catalogue, as sharing goes off.
inline constexpr const char* kSharingOffEvent = "usage_sharing_off";

// Common properties; the day record's version and the installation's engine too.
inline constexpr const char* kAppVersion = "app_version";
inline constexpr const char* kOSVersion = "os_version";
inline constexpr const char* kBuildEngine = "build_engine";

// The day record: the installation's light or dark look, an app's summary
// (read from the manifest entry of the same name) and the word for a program
// an app controls that has no short name of its own.
inline constexpr const char* kAppearance = "appearance";
inline constexpr const char* kSummary = "summary";
inline constexpr const char* kOtherProgram = "other";

// Property keys.
inline constexpr const char* kReinstall = "reinstall";
inline constexpr const char* kAppOrigin = "app_origin"; // requestStarted, onboardingCompleted
inline constexpr const char* kDuration = "duration";
inline constexpr const char* kFixAttempts = "fix_attempts";
inline constexpr const char* kSession = "session";
inline constexpr const char* kPlanOnly = "plan_only";
inline constexpr const char* kErrorKind = "error_kind";
inline constexpr const char* kCategory = "category";
inline constexpr const char* kMessageId = "message_id";
inline constexpr const char* kOtherAgent = "other_agent";
inline constexpr const char* kClaudeCode = "claude_code";
// The feedback context's summary of the app's manifest.
inline constexpr const char* kAppSummary = "app_summary";

// Property values.
inline constexpr const char* kChecksPassed = "passed";
inline constexpr const char* kByPerson = "person";
inline constexpr const char* kSystemDenied = "system_denied"; // the kind of an access the desktop refused

// Builder error kinds whose words are ours: they follow the coding agent's own messages.
inline constexpr const char* kUnknownOptionPhrase = "unknown option";
inline constexpr const char* kRateLimitPhrase = "rate limit";
inline constexpr const char* kTimedOutPhrase = "timed out";
inline constexpr const char* kMissingToolKind = "cli_missing";

} // namespace online::UsageKeys
