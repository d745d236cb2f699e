#pragma once

#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace bridge {

// The keyring service that holds one app's own secrets:
// "<bundle id>.secrets.<app id>", with ".trial" after it in a trial run, so
// trial and normal runs never see each other's secrets.
std::string appSecretsService(const std::string& appId);
std::string appSecretsService(const host::HTMLExperienceWindowController& controller);

} // namespace bridge
