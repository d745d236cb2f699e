#include "bridge/AppSecrets.h"

#include "core/Environment.h"
#include "core/Identity.h"
#include "core/UserDefaults.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace bridge {

namespace {

// Apps whose secrets are hidden now, with the number of holders of each.
// Shared with the holders, which may outlive an environment in tests.
using HiddenCounts = std::map<std::string, int>;

std::shared_ptr<HiddenCounts>& hiddenCounts()
{
    static auto counts = std::make_shared<HiddenCounts>();
    return counts;
}

constexpr std::size_t kShortestHiddenValue = 4;

void replaceAll(std::string& text, const std::string& value)
{
    for (auto at = text.find(value); at != std::string::npos; at = text.find(value, at + std::char_traits<char>::length(kHiddenSecret)))
        text.replace(at, value.size(), kHiddenSecret);
}

} // namespace

std::string appSecretsService(const std::string& appId)
{
    const auto& bundle = core::Identity::shared().bundleIdentifier();
    std::string service = (bundle.empty() ? std::string("Brenthaw") : bundle) + ".secrets." + appId;
    if (core::env().defaults().isTrialRun())
        service += ".trial";
    return service;
}

std::string appSecretsService(const host::HTMLExperienceWindowController& controller)
{
    return appSecretsService(controller.appId());
}

AppSecretsLifecycle::AppSecretsLifecycle(core::Environment& environment)
    : m_environment(environment)
    , m_services(environment.shared<host::HostServices>())
{
    m_services.addObserver(*this);
}

AppSecretsLifecycle::~AppSecretsLifecycle()
{
    m_services.removeObserver(*this);
}

void AppSecretsLifecycle::forgetSecrets(const std::string& appId)
{
    m_environment.platform().keychain().removeAll(appSecretsService(appId));
}

void installAppSecrets()
{
    core::env().shared<AppSecretsLifecycle>();
}

std::shared_ptr<void> hideAppSecrets(const std::string& appId)
{
    auto counts = hiddenCounts();
    ++(*counts)[appId];
    return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr<HiddenCounts>(counts), appId](void*) {
        auto counts = weak.lock();
        if (!counts)
            return;
        auto found = counts->find(appId);
        if (found != counts->end() && --found->second <= 0)
            counts->erase(found);
    });
}

bool appSecretsHidden(const std::string& appId)
{
    return hiddenCounts()->count(appId) > 0;
}

void withoutAppSecrets(const std::string& appId, std::string text, std::function<void(std::string)> done)
{
    auto& keychain = core::env().platform().keychain();
    auto service = appSecretsService(appId);
    keychain.accountsLater(service, [&keychain, service, text = std::move(text), done = std::move(done)](std::vector<std::string> accounts) mutable {
        struct Gathering {
            std::string text;
            std::size_t pending = 0;
            std::function<void(std::string)> done;
            std::vector<std::string> values;

            // The longest first, so that no part of one is left by a shorter one inside it.
            void finish()
            {
                std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
                for (const auto& value : values)
                    replaceAll(text, value);
                done(std::move(text));
            }
        };
        auto gathering = std::make_shared<Gathering>(Gathering { std::move(text), accounts.size(), std::move(done), {} });
        if (accounts.empty()) {
            gathering->finish();
            return;
        }
        for (const auto& account : accounts) {
            keychain.getLater(account, service, [gathering](std::optional<std::string> value) {
                if (value && value->size() >= kShortestHiddenValue)
                    gathering->values.push_back(std::move(*value));
                if (--gathering->pending == 0)
                    gathering->finish();
            });
        }
    });
}

} // namespace bridge
