#include "bridge/FoundationsFamily.h"

#include "bridge/AppLinks.h"
#include "bridge/AppSecrets.h"
#include "bridge/BridgeArguments.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/NotificationPoster.h"
#include "bridge/ScheduleService.h"
#include "bridge/ZelkAIFoundations.h"
#include "core/Environment.h"
#include "core/Uuid.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Keychain.h"
#include "platform/LocalAuthentication.h"
#include "platform/Platform.h"
#include "platform/PowerSources.h"
#include "platform/SoundPlayer.h"
#include "registry/ActivityJournal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

namespace bridge {

namespace {

// The name a page's sound() sends when it names none.
constexpr const char* kDefaultSoundName = "Glass";
constexpr const char* kDefaultConfirmReason = "confirm it's you";
constexpr std::size_t kLongestSecretName = 256;
// A token, a key or a small certificate fits; the keyring is no file store.
constexpr std::size_t kLargestSecret = 64 * 1024;

platform::Platform& platform()
{
    return core::env().platform();
}

void link(const CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(nullptr);
        return;
    }
    auto path = stringArgument(call->body(), "path").value_or("");
    auto first = path.find_first_not_of('/');
    auto last = path.find_last_not_of('/');
    auto trimmed = first == std::string::npos ? std::string() : path.substr(first, last - first + 1);
    auto prefix = appLinkPrefix(*controller);
    call->resolve(trimmed.empty() ? prefix : prefix + "/" + trimmed);
}

bool schedule(const CallPointer& call)
{
    auto* service = ZelkAIFoundations::shared().scheduleService();
    if (!service)
        return false;
    auto name = stringArgument(call->body(), "name");
    if (!name || (name->empty() && call->action() != "schedules")) {
        call->refuse(call->action() + " needs a name");
        return true;
    }
    service->handleScheduleCall(call, *name);
    return true;
}

std::string upperCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The app's journal hears how a notify went, while the app is there; the
// page is answered either way.
void reportNotifyResult(const CallPointer& call, host::HTMLExperienceWindowController* controller, const std::string& title,
    const std::string& body, const std::optional<std::string>& error)
{
    if (controller) {
        if (error)
            registry::ActivityJournal::shared().appendActivity(*controller, "error",
                "Couldn't notify you (" + *error + "): " + title, "brenthaw");
        else
            registry::ActivityJournal::shared().appendActivity(*controller, "info",
                "Notified you: *" + title + "*" + (body.empty() ? "" : " — " + body), "brenthaw");
    }
    if (error)
        call->refuse(*error);
    else
        call->resolve(true);
}

bool notify(const CallPointer& call)
{
    auto* poster = ZelkAIFoundations::shared().notificationPoster();
    if (!poster)
        return false;
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(false);
        return true;
    }
    if (!controller->hasAccess("notifications")) {
        call->refuse("notifications are off for this app: ask with `ACCESS: notifications — why`");
        return true;
    }
    const auto& body = call->body();
    NotificationRequest request;
    auto title = stringArgument(body, "title");
    request.title = title ? *title : host::AppNames(controller->appId(), controller->folder()).appName();
    request.body = stringArgument(body, "body").value_or("");
    if (controller->isTesting()) {
        controller->appendTestLog("notification: " + request.title + " — " + request.body);
        call->resolve(true);
        return true;
    }
    if (auto identifier = stringArgument(body, "id")) {
        request.identifier = *identifier;
    } else {
        auto uuid = core::makeUUID();
        if (!uuid.has_value()) {
            call->refuse("notify: " + uuid.error().message());
            return true;
        }
        request.identifier = upperCased(uuid.value());
    }
    request.sound = booleanArgument(body, "sound").value_or(true);
    request.open = stringArgument(body, "open");
    poster->postNotification(*controller, request,
        [call, weak = controller->weakPtr(), title = request.title, text = request.body](std::optional<std::string> error) {
            reportNotifyResult(call, weak.get(), title, text, error);
        });
    return true;
}

// The app's own file of that name: it must exist and, with every link
// followed, lie inside the app folder.
std::optional<std::filesystem::path> appSoundFile(const std::filesystem::path& folder, const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos)
        return std::nullopt;
    std::error_code error;
    auto root = std::filesystem::canonical(folder, error);
    if (error)
        return std::nullopt;
    auto file = std::filesystem::canonical(folder / name, error);
    if (error || !std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    auto inside = root.string() + "/";
    if (file.string().compare(0, inside.size(), inside) != 0)
        return std::nullopt;
    return file;
}

void sound(const CallPointer& call)
{
    auto name = stringArgument(call->body(), "name").value_or(kDefaultSoundName);
    auto* controller = call->controller();
    if (controller && controller->isTesting()) {
        controller->appendTestLog("sound: " + name);
        call->resolve(true);
        return;
    }
    auto& player = platform().soundPlayer();
    auto file = controller ? appSoundFile(controller->folder(), name) : std::nullopt;
    bool playing = file ? player.playFile(*file) : player.playSystemSound(name);
    if (playing) {
        call->resolve(true);
        return;
    }
    std::string names;
    for (const auto& systemName : systemSoundNames())
        names += (names.empty() ? "" : ", ") + systemName;
    call->refuse("no sound " + name + ": use a system one (" + names + ") or a file in the app");
}

void power(const CallPointer& call)
{
    auto state = platform().powerSources().powerState();
    call->resolve({
        { "battery", state.battery ? nlohmann::json(*state.battery) : nlohmann::json(nullptr) },
        { "charging", state.charging },
        { "onBattery", state.onBattery },
    });
}

// In a test run a page's secrets live in memory for that run: the builder
// reads what pages answer, and the person's own secrets must not reach it.
void testRunSecret(const CallPointer& call, host::HTMLExperienceWindowController& controller, const std::string& op,
    const std::string& name, const std::optional<std::string>& value)
{
    auto& secrets = ZelkAIFoundations::shared().testRunSecrets(controller);
    if (op == "set") {
        secrets[name] = *value;
        controller.appendTestLog("secrets.set " + name + " (kept for this test run only)");
        call->resolve(true);
    } else if (op == "delete") {
        secrets.erase(name);
        controller.appendTestLog("secrets.delete " + name + " (kept for this test run only)");
        call->resolve(true);
    } else {
        auto found = secrets.find(name);
        call->resolve(found != secrets.end() ? nlohmann::json(found->second) : nlohmann::json(nullptr));
    }
}

// A secret's name: 1 to kLongestSecretName bytes without control characters
// (no NUL, no line break), which the keyring and its tools show as they are.
bool isSecretName(const std::string& name)
{
    return name.size() <= kLongestSecretName
        && std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void secret(const CallPointer& call)
{
    const auto& body = call->body();
    auto op = stringArgument(body, "op").value_or("get");
    auto name = stringArgument(body, "name");
    if (!name || name->empty()) {
        call->refuse("secrets need a name");
        return;
    }
    if (!isSecretName(*name)) {
        call->refuse("secrets: a name is at most " + std::to_string(kLongestSecretName) + " bytes, without control characters");
        return;
    }
    auto value = stringArgument(body, "value");
    if (op == "set" && !value) {
        call->refuse("secrets.set(name, value): value is a string");
        return;
    }
    if (op == "set" && value->size() > kLargestSecret) {
        call->refuse("secrets.set(name, value): a value is at most " + std::to_string(kLargestSecret / 1024)
            + " KB (keep large things in files)");
        return;
    }
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(nullptr);
        return;
    }
    if (controller->isTesting()) {
        testRunSecret(call, *controller, op, *name, value);
        return;
    }
    // The keyring answers later; the main thread never waits for it.
    auto service = appSecretsService(*controller);
    auto& keychain = platform().keychain();
    if (op == "set") {
        keychain.setLater(*name, *value, service, [call](bool stored) { call->resolve(stored); });
    } else if (op == "delete") {
        keychain.removeLater(*name, service, [call](bool removed) { call->resolve(removed); });
    } else if (appSecretsHidden(controller->appId())) {
        call->resolve(kHiddenSecret);
    } else {
        keychain.getLater(*name, service, [call](std::optional<std::string> stored) {
            call->resolve(stored ? nlohmann::json(*stored) : nlohmann::json(nullptr));
        });
    }
}

void confirm(const CallPointer& call)
{
    auto reason = stringArgument(call->body(), "reason").value_or("");
    if (reason.empty())
        reason = kDefaultConfirmReason;
    auto* controller = call->controller();
    if (controller && controller->isTesting()) {
        controller->appendTestLog("confirm (Touch ID): " + reason);
        call->resolve(true);
        return;
    }
    platform().localAuthentication().confirmOwner(reason, [call](bool confirmed) { call->resolve(confirmed); });
}

// A handler that takes every call it is given.
BridgeDispatcher::AskedHandler always(void (*handler)(const CallPointer&))
{
    return [handler](const CallPointer& call) {
        handler(call);
        return true;
    };
}

} // namespace

const std::vector<std::string>& systemSoundNames()
{
    static const std::vector<std::string> names { "Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero", "Morse",
        "Ping", "Pop", "Purr", "Sosumi", "Submarine", "Tink" };
    return names;
}

void installFoundationsFamily(BridgeDispatcher& dispatcher)
{
    ZelkAIFoundations::shared();
    dispatcher.claimActions(DispatchStep::Link, { "link" }, always(link));
    dispatcher.claimActions(DispatchStep::Schedules, { "every", "at", "cancel", "schedules" }, schedule);
    dispatcher.claimActions(DispatchStep::Notify, { "notify" }, notify);
    dispatcher.claimActions(DispatchStep::Sound, { "sound" }, always(sound));
    dispatcher.claimActions(DispatchStep::Power, { "power" }, always(power));
    dispatcher.claimActions(DispatchStep::Secret, { "secret" }, always(secret));
    dispatcher.claimActions(DispatchStep::Confirm, { "confirm" }, always(confirm));
}

} // namespace bridge
