#pragma once

#include <optional>
#include <string>

namespace host {

// The desktop entry id (without ".desktop") of the program a page names:
// the name itself when it is an installed entry's id, with or without
// ".desktop"; else, without a trailing ".app", the first program with a
// window whose name matches ignoring case and that has an entry; else the
// first installed entry whose Name matches ignoring case. A name holding "/"
// or ".." finds nothing: names are looked up, never made into paths.
std::optional<std::string> appBundleIdentifier(const std::string& name);

} // namespace host
