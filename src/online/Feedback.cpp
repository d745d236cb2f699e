#include "online/Feedback.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/HttpClient.h"
#include "core/InformationFile.h"
#include "host/AppManifest.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/Backend.h"
#include "online/OrvaneUsage.h"
#include "online/UsageEvent.h"
#include "online/UsageIdentity.h"
#include "online/UsageKeys.h"
#include "registry/AppFolderScan.h"
#include "registry/CommandLookup.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <sys/utsname.h>

namespace online {

namespace {

using nlohmann::json;

// Without spaces and tabs at both ends.
std::string trimmedBlanks(const std::string& text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

Feedback::Feedback(core::Environment& environment)
    : m_environment(environment)
{
}

Feedback& Feedback::shared()
{
    return core::env().shared<Feedback>();
}

std::string Feedback::osVersionText(std::string_view osRelease, std::string_view kernelRelease)
{
    auto name = UsageIdentity::osReleaseField(osRelease, "PRETTY_NAME");
    std::string kernel = kernelRelease.empty() ? "Linux" : "Linux " + std::string(kernelRelease);
    return name && !name->empty() ? *name + "; " + kernel : kernel;
}

const std::string& Feedback::osVersionText()
{
    if (!m_osVersion) {
        struct utsname names {};
        std::string kernel = ::uname(&names) == 0 ? names.release : "";
        m_osVersion = osVersionText(UsageIdentity::osReleaseText(), kernel);
    }
    return *m_osVersion;
}

void Feedback::postFeedback(const std::string& kind, const std::string& text, const std::optional<std::string>& email,
    const json& context, std::function<void(bool)> done)
{
    auto host = backendHost();
    if (!host) {
        m_environment.loop().post([done = std::move(done)] { done(false); });
        return;
    }
    auto version = m_environment.info().value("CFBundleShortVersionString");
    json body = {
        { "kind", kind },
        { "text", registry::UnicodeText::prefix(text, kTextLength) },
        { "context", context },
        { "app_version", version.is_string() ? version.get<std::string>() : std::string() },
        { "os_version", osVersionText() },
    };
    if (email)
        if (auto address = trimmedBlanks(*email); !address.empty())
            body["email"] = address;
    if (OrvaneUsage::shared().usageSharingAllowed())
        body["device_id"] = UsageIdentity::shared().usageDeviceID();

    core::HttpRequest request;
    request.method = "POST";
    request.url = backendURL(*host, kFeedbackPath);
    request.headers = { { "Content-Type", "application/json" }, { "apikey", backendPublishableKey() } };
    // Texts that are not UTF-8 are sent with replacement characters.
    request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    request.idleTimeout = kRequestTimeout;
    core::HttpClient::shared().send(std::move(request), [done = std::move(done)](core::HttpResponse response) {
        done(response.status == 200);
    });
}

json Feedback::feedbackAppContext(host::HTMLExperienceWindowController* app) const
{
    json context = { { UsageKeys::kClaudeCode, registry::findCommandPath("claude").has_value() } };
    if (!app)
        return context;
    context["app_key"] = usageKeyOf(*app);
    context["app_origin"] = appOrigin(*app);
    context["app_name"] = host::AppNames(app->appId(), app->folder()).appName();
    if (auto summary = host::AppManifest::read(app->folder()).summary())
        context[UsageKeys::kAppSummary] = registry::UnicodeText::prefix(*summary, kSummaryLength);
    return context;
}

} // namespace online
