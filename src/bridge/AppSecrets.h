#pragma once

#include "host/AppLifecycleObserver.h"

#include <functional>
#include <memory>
#include <string>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
class HostServices;
} // namespace host

namespace bridge {

// The keyring service that holds one app's own secrets:
// "<bundle id>.secrets.<app id>", with ".trial" after it in a trial run, so
// trial and normal runs never see each other's secrets.
std::string appSecretsService(const std::string& appId);
std::string appSecretsService(const host::HTMLExperienceWindowController& controller);

// An app's secrets go with it: every item of its service is deleted when the
// app is removed or its data is cleared, so a later app that gets the same
// id finds none. Hears the apps from its making on, until it goes.
class AppSecretsLifecycle final : public host::AppLifecycleObserver {
public:
    explicit AppSecretsLifecycle(core::Environment& environment);
    ~AppSecretsLifecycle() override;
    AppSecretsLifecycle(const AppSecretsLifecycle&) = delete;
    AppSecretsLifecycle& operator=(const AppSecretsLifecycle&) = delete;

    // host::AppLifecycleObserver
    void appWillBeTrashed(const std::string& appId) override { forgetSecrets(appId); }
    void appDataCleared(const std::string& appId) override { forgetSecrets(appId); }

private:
    void forgetSecrets(const std::string& appId);

    core::Environment& m_environment;
    host::HostServices& m_services;
};

// Makes the environment's one AppSecretsLifecycle.
void installAppSecrets();

// What a page's secrets.get answers while its secrets are hidden.
inline constexpr const char* kHiddenSecret = "(hidden)";

// While the builder runs code of an app for real, the app's pages read its
// secrets as hidden: the run's answer goes to the builder. Hidden until the
// last holder for the app goes.
std::shared_ptr<void> hideAppSecrets(const std::string& appId);
bool appSecretsHidden(const std::string& appId);

// The text with every secret value of the app (of 4 characters or more)
// replaced by kHiddenSecret, for an answer that leaves the program; handed
// to `done` on the main loop once the keyring has answered.
void withoutAppSecrets(const std::string& appId, std::string text, std::function<void(std::string)> done);

} // namespace bridge
