#include "mainwindow/OrvaneSettings.h"

#include "bridge/NotificationPermission.h"
#include "bridge/PermissionAnswers.h"
#include "builder/AppAIEngines.h"
#include "connections/Connections.h"
#include "connections/KnownServices.h"
#include "connections/SettingsConnect.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "host/AccessSwitches.h"
#include "host/ActivationPolicy.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/OrvaneDialog.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/OrvaneUsage.h"
#include "online/Updates.h"
#include "platform/AlertSheets.h"
#include "platform/Application.h"
#include "platform/Keychain.h"
#include "platform/MailAccounts.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace mainwindow {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kPermissionRedrawDelay = 600ms;
// What the sheet about a typed text that is no MCP server's address shows.
constexpr const char* kExampleMCPAddress = "https://mcp.example.com/mcp";
constexpr int kAccessibilityWatchChecks = 180;

std::optional<std::string> stringArgument(const json& body, const char* name)
{
    auto found = body.find(name);
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<bool> boolArgument(const json& body, const char* name)
{
    auto found = body.find(name);
    if (found == body.end() || !found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

// The text arrives trimmed and is not checked; it is never logged or shown.
// Saved empty, it removes the key.
void saveAnthropicKey(core::Environment& environment, const std::string& typed)
{
    auto& keychain = environment.platform().keychain();
    const auto& service = builder::AppAIEngines::shared().anthropicKeyService();
    if (typed.empty())
        keychain.remove(OrvaneSettings::kAnthropicKeyAccount, service);
    else
        keychain.set(OrvaneSettings::kAnthropicKeyAccount, typed, service);
}

} // namespace

std::string OrvaneSettings::disconnectText(const std::vector<std::string>& users, const std::string& displayName)
{
    std::string text;
    if (users.empty()) {
        text = "No app uses it.";
    } else {
        for (const auto& name : users)
            text += (text.empty() ? "" : ", ") + name;
        text += " will stop using it.";
    }
    return text + " Its key is removed from " + displayName + "; an app that needs it again will ask you to connect.";
}

const std::map<std::string, OrvaneSettings::Action, std::less<>>& OrvaneSettings::settingsActions()
{
    static const std::map<std::string, Action, std::less<>> actions = {
        { "loaded", &OrvaneSettings::loadedAction },
        { "disconnect", &OrvaneSettings::disconnect },
        { "connect", &OrvaneSettings::connect },
        { "connectAddress", &OrvaneSettings::connectAddress },
        { "withoutAsking", &OrvaneSettings::withoutAsking },
        { "forAll", &OrvaneSettings::forAll },
        { "mac", &OrvaneSettings::mac },
        { "mail", &OrvaneSettings::mail },
        { "updates", &OrvaneSettings::updates },
        { "checkNow", &OrvaneSettings::checkNow },
        { "usage", &OrvaneSettings::usage },
        { "mode", &OrvaneSettings::mode },
        { "apiKey", &OrvaneSettings::apiKey },
    };
    return actions;
}

void OrvaneSettings::handleSettingsMessage(const json& body)
{
    if (!body.is_object())
        return;
    auto action = stringArgument(body, "action");
    if (!action)
        return;
    auto found = settingsActions().find(*action);
    if (found != settingsActions().end())
        (this->*(found->second))(body);
}

void OrvaneSettings::loadedAction(const json&)
{
    m_loaded = true;
    applyTopInset();
    render();
}

platform::MainWindow* OrvaneSettings::pageWindow() const
{
    auto* window = PersonalizeWindowController::existing();
    if (!window || window->openPage() != this)
        return nullptr;
    return &window->mainWindow();
}

void OrvaneSettings::renderSoon()
{
    m_environment.loop().postDelayed(kPermissionRedrawDelay, [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->render();
    });
}

void OrvaneSettings::disconnect(const json& body)
{
    auto key = stringArgument(body, "key");
    auto* window = pageWindow();
    if (!key || !window)
        return;
    std::vector<std::string> users;
    for (auto* app : connections::Connections::appsUsingConnection(*key))
        users.push_back(host::AppNames(app->appId(), app->folder()).appName());
    auto text = disconnectText(users, core::Identity(m_environment).appDisplayName());
    OrvaneDialog::present("Disconnect " + connections::Connections::connectionServiceName(*key) + "?",
        { OrvaneDialog::ConfirmStep { text, "Disconnect", true } }, *window,
        [key = *key](OrvaneDialog::Result) { connections::Connections::disconnectConnection(key); });
}

void OrvaneSettings::connect(const json& body)
{
    auto id = stringArgument(body, "id");
    if (!id)
        return;
    auto services = connections::knownServices();
    auto known = std::find_if(services.begin(), services.end(), [&](const connections::Known& service) { return service.id == *id; });
    connectKnown(known == services.end() ? nullptr : &*known, ClearAddress::No);
}

void OrvaneSettings::connectAddress(const json& body)
{
    auto known = connections::knownServiceForAddress(stringArgument(body, "address").value_or(""));
    connectKnown(known ? &*known : nullptr, ClearAddress::Yes);
}

void OrvaneSettings::connectKnown(const connections::Known* known, ClearAddress clear)
{
    auto& sheets = m_environment.platform().alertSheets();
    auto* page = PersonalizeWindowController::existing();
    auto* window = pageWindow();
    if (!known) {
        if (!window)
            return;
        platform::AlertRequest alert;
        alert.message = "That isn\u2019t an MCP server\u2019s address";
        alert.informative = std::string("It\u2019s a web address that starts with https://, like ") + kExampleMCPAddress
            + ". The service\u2019s help pages say which.";
        alert.buttons = { "OK" };
        alert.parent = &page->window();
        sheets.runSheet(alert, [](int) { });
        return;
    }
    auto askForKey = [weak = m_weakFactory.makeWeakPtr()](const connections::KeyDialogText& text,
                         std::function<void(bool, const std::string&)> answered) {
        auto* self = weak.get();
        auto* window = self ? self->pageWindow() : nullptr;
        if (!window)
            return;
        OrvaneDialog::present(text.message, { OrvaneDialog::SecretStep { text.informative, "Paste it here", "Connect" } }, *window,
            [answered](OrvaneDialog::Result result) { answered(true, result.name); }, [answered] { answered(false, ""); });
    };
    connections::connectKnownService(*known, askForKey,
        [weak = m_weakFactory.makeWeakPtr(), &sheets, name = known->name, clear](std::optional<std::string> failure) {
            auto* self = weak.get();
            if (!self)
                return;
            if (!failure) {
                if (clear == ClearAddress::Yes)
                    self->m_webView->evaluateScript("document.getElementById('dirAddress').value = ''", nullptr);
                return;
            }
            auto* page = PersonalizeWindowController::existing();
            if (!page || !self->pageWindow())
                return;
            platform::AlertRequest alert;
            alert.message = name + " didn't connect";
            alert.informative = *failure;
            alert.buttons = { "OK" };
            alert.parent = &page->window();
            sheets.runSheet(alert, [](int) { });
        });
}

void OrvaneSettings::withoutAsking(const json& body)
{
    connections::Connections::setConnectionsWithoutAsking(boolArgument(body, "on").value_or(false));
}

void OrvaneSettings::forAll(const json& body)
{
    auto kind = stringArgument(body, "kind");
    if (!kind)
        return;
    host::AccessSwitches::shared().setAccessOffForAll(*kind, !boolArgument(body, "on").value_or(true));
    render();
}

void OrvaneSettings::mac(const json& body)
{
    auto kind = stringArgument(body, "kind");
    if (!kind)
        return;
    setSystemPermission(*kind, boolArgument(body, "on").value_or(true));
}

void OrvaneSettings::setSystemPermission(const std::string& kind, bool on)
{
    auto weak = m_weakFactory.makeWeakPtr();
    if (kind == "notifications") {
        if (on) {
            auto& permission = bridge::NotificationPermission::shared();
            permission.askNotificationPermission([weak, &permission](bool) {
                permission.reportNotificationAuthorization([weak](bridge::NotificationPermission::Authorization) {
                    if (auto* self = weak.get())
                        self->render();
                });
            });
        } else {
            // The page redraws when the program is active again.
            bridge::openPrivacySettings(m_environment, kind);
        }
        return;
    }
    if (on) {
        if (kind == "accessibility") {
            // The desktop shows no prompt of its own: its accessibility settings stand in for it.
            if (!m_environment.platform().application().isAccessibilityTrusted()) {
                bridge::openPrivacySettings(m_environment, kind);
                host::ActivationPolicy::shared().watchAccessibilityGrant(kAccessibilityWatchChecks);
            }
        } else if (bridge::permissionStatus(kind) == bridge::PermissionState::NotAsked) {
            bridge::requestPermission(m_environment, kind, [weak](bool) {
                if (auto* self = weak.get())
                    self->render();
            });
        } else {
            bridge::openPrivacySettings(m_environment, kind);
        }
    } else {
        // The desktop keeps no record per program that could be reset, so
        // the person turns the kind off in the desktop's settings.
        bridge::openPrivacySettings(m_environment, kind);
    }
    renderSoon();
}

namespace {

std::shared_ptr<platform::MailAccounts>& mailAccountsSource()
{
    static std::shared_ptr<platform::MailAccounts> source;
    return source;
}

} // namespace

void OrvaneSettings::setMailAccounts(std::shared_ptr<platform::MailAccounts> accounts)
{
    mailAccountsSource() = std::move(accounts);
}

std::shared_ptr<platform::MailAccounts> OrvaneSettings::mailAccounts()
{
    return mailAccountsSource();
}

OrvaneSettings::MailReading OrvaneSettings::readMailAccounts(platform::MailAccounts& accounts)
{
    return { accounts.accountNames(), std::nullopt };
}

void OrvaneSettings::storeMailAccounts(core::UserDefaults& defaults, const MailReading& reading)
{
    if (reading.accounts) {
        defaults.set(kMailAccountsKey, *reading.accounts);
        defaults.set(kMailDeniedKey, false);
    } else if (reading.errorNumber == kMailRefused) {
        defaults.set(kMailDeniedKey, true);
    }
}

void OrvaneSettings::checkMailAccounts(std::function<void()> done)
{
    auto accounts = mailAccounts();
    if (!accounts) {
        m_environment.loop().post(std::move(done));
        return;
    }
    auto& loop = m_environment.loop();
    auto& defaults = m_environment.defaults();
    core::globalQueue(core::QueuePriority::UserInitiated).async([&loop, &defaults, accounts, done = std::move(done)]() mutable {
        auto reading = readMailAccounts(*accounts);
        loop.post([&defaults, reading = std::move(reading), done = std::move(done)] {
            storeMailAccounts(defaults, reading);
            done();
        });
    });
}

void OrvaneSettings::mail(const json&)
{
    // The person checks their mail accounts in their mail program too.
    if (auto accounts = mailAccounts())
        accounts->openMailProgram();
    checkMailAccounts([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->render();
    });
}

void OrvaneSettings::updates(const json& body)
{
    if (auto on = boolArgument(body, "on"))
        online::Updates::shared().setAutomaticUpdates(*on);
    render();
}

void OrvaneSettings::checkNow(const json&)
{
    online::Updates::shared().requestUpdateCheck();
}

void OrvaneSettings::usage(const json& body)
{
    online::OrvaneUsage::shared().setUsageSharing(boolArgument(body, "on").value_or(true));
    render();
}

void OrvaneSettings::mode(const json& body)
{
    auto mode = stringArgument(body, "mode");
    if (mode == "light")
        setPrefersDarkAppearance(false);
    else if (mode == "dark")
        setPrefersDarkAppearance(true);
}

void OrvaneSettings::apiKey(const json&)
{
    askAnthropicKey();
}

void OrvaneSettings::askAnthropicKey()
{
    auto* window = pageWindow();
    if (!window)
        return;
    bool stored = builder::AppAIEngines::shared().storedAnthropicKey().has_value();
    OrvaneDialog::SecretStep step { "Your apps' AI uses it when Claude Code isn't on this computer. It stays in your keyring.",
        stored ? "•••• (saved; leave empty to remove)" : "sk-ant-…", "Save" };
    OrvaneDialog::present("Anthropic API key", { std::move(step) }, *window,
        [&environment = m_environment, weak = m_weakFactory.makeWeakPtr()](OrvaneDialog::Result result) {
            saveAnthropicKey(environment, result.name);
            if (auto* self = weak.get())
                self->render();
        });
}

} // namespace mainwindow
