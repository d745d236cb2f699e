#pragma once

// Keys of the remote configuration file that the program and the maker's
// configuration files share.
namespace online::RemoteConfigKeys {

inline constexpr const char* kFlags = "flags";
inline constexpr const char* kLatest = "latest";
// A gated flag entry: its value and the app versions it applies to, both bounds inclusive.
inline constexpr const char* kValue = "value";
inline constexpr const char* kMinAppVersion = "min_app_version";
inline constexpr const char* kMaxAppVersion = "max_app_version";

} // namespace online::RemoteConfigKeys
