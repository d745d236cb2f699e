#include "online/Messages.h"

#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "core/HttpClient.h"
#include "core/Identity.h"
#include "core/JsonNumbers.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/Url.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/Backend.h"
#include "online/MessageActionTarget.h"
#include "online/OrvaneUsage.h"
#include "online/UsageEvent.h"
#include "online/UsageIdentity.h"
#include "platform/Application.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace online {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<std::string> stringMember(const json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<Messages::Message> parseMessage(const json& entry)
{
    auto id = stringMember(entry, "id");
    auto placement = stringMember(entry, "placement");
    auto title = stringMember(entry, "title");
    if (!id || !placement || !title)
        return std::nullopt;
    Messages::Message message;
    message.id = std::move(*id);
    message.placement = std::move(*placement);
    message.title = std::move(*title);
    message.chatApp = stringMember(entry, "chat_app");
    message.body = stringMember(entry, "body");
    if (auto action = entry.find("action"); action != entry.end() && action->is_object())
        message.action = std::make_shared<const json>(*action);
    if (auto priority = entry.find("priority"); priority != entry.end())
        message.priority = core::jsonInteger(*priority).value_or(0);
    return message;
}

// An https address that parses as a URL.
bool isSecureLink(const std::string& text)
{
    if (!text.starts_with("https://"))
        return false;
    return core::Url::parse(text).has_value();
}

// Read afresh: the array's texts; anything else counts as empty.
std::set<std::string> idSet(const core::UserDefaults& defaults, const char* key)
{
    std::set<std::string> ids;
    auto value = defaults.value(key);
    if (value.is_array())
        for (const auto& entry : value)
            if (entry.is_string())
                ids.insert(entry.get<std::string>());
    return ids;
}

// The app's usage key (made and stored when it has none), id and origin, in
// that order, until one equals the target.
bool appAnswersTo(host::HTMLExperienceWindowController& app, const std::string& target)
{
    return usageKeyOf(app) == target || app.appId() == target || appOrigin(app) == target;
}

} // namespace

Messages::Messages(core::Environment& environment)
    : m_environment(environment)
    , m_opener(&environment.platform().desktopApps())
    , m_fetchTimer(environment.loop())
{
}

Messages::~Messages() = default;

Messages& Messages::shared()
{
    return core::env().shared<Messages>();
}

void Messages::startMessagesFetch()
{
    if (m_fetchTimer.isValid())
        return;
    fetchMessages();
    m_fetchTimer.startRepeating(kFetchInterval, [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->fetchMessages();
    });
}

void Messages::fetchMessages(std::function<void()> done)
{
    auto host = backendHost();
    if (!host) {
        if (done)
            m_environment.loop().post(std::move(done));
        return;
    }
    json body = { { "device_id", nullptr } };
    if (OrvaneUsage::shared().usageSharingAllowed())
        body["device_id"] = UsageIdentity::shared().usageDeviceID();
    core::HttpRequest request;
    request.method = "POST";
    request.url = backendURL(*host, kMessagesPath);
    request.headers = { { "Content-Type", "application/json" }, { "apikey", backendPublishableKey() } };
    request.body = body.dump();
    request.idleTimeout = kRequestTimeout;
    core::HttpClient::shared().send(std::move(request), [weak = m_weakFactory.makeWeakPtr(), done = std::move(done)](core::HttpResponse response) {
        auto* self = weak.get();
        if (self && response.status == 200)
            if (auto messages = parseMessagesReply(response.body))
                self->setMessages(std::move(*messages));
        if (done)
            done();
    });
}

std::optional<std::vector<Messages::Message>> Messages::parseMessagesReply(const std::string& body)
{
    if (body.empty())
        return std::nullopt;
    auto reply = json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return std::nullopt;
    auto list = reply.find("messages");
    if (list == reply.end() || !list->is_array())
        return std::nullopt;
    if (!std::all_of(list->begin(), list->end(), [](const json& entry) { return entry.is_object(); }))
        return std::nullopt;
    std::vector<Message> messages;
    for (const auto& entry : *list)
        if (auto message = parseMessage(entry))
            messages.push_back(std::move(*message));
    return messages;
}

void Messages::setMessages(std::vector<Message> messages)
{
    m_messages = std::move(messages);
    m_environment.notifications().post(kDidChange);
}

bool Messages::messageIsForApp(const Message& message, host::HTMLExperienceWindowController* app) const
{
    if (message.placement != "chat" || !message.chatApp || message.chatApp->empty())
        return true;
    if (!app)
        return false;
    return usageKeyOf(*app) == *message.chatApp || appOrigin(*app) == *message.chatApp || app->appId() == *message.chatApp;
}

std::optional<Messages::Message> Messages::pickMessage(const std::string& placement, host::HTMLExperienceWindowController* app) const
{
    auto done = idSet(m_environment.defaults(), kDoneKey);
    const Message* best = nullptr;
    for (const auto& message : m_messages) {
        if (message.placement != placement || done.contains(message.id) || !messageIsForApp(message, app))
            continue;
        if (!best || message.priority > best->priority)
            best = &message;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

json Messages::messageJSON(const Message& message)
{
    json label = nullptr;
    json kind = nullptr;
    if (message.action) {
        if (auto found = message.action->find("label"); found != message.action->end())
            label = *found;
        if (auto found = message.action->find("kind"); found != message.action->end())
            kind = *found;
    }
    return { { "id", message.id }, { "title", message.title }, { "body", message.body ? json(*message.body) : json(nullptr) },
        { "label", std::move(label) }, { "kind", std::move(kind) } };
}

const Messages::Message* Messages::findMessage(const std::string& id) const
{
    auto found = std::find_if(m_messages.begin(), m_messages.end(), [&](const Message& message) { return message.id == id; });
    return found == m_messages.end() ? nullptr : &*found;
}

void Messages::rememberMessageId(const char* key, const std::string& id)
{
    auto ids = idSet(m_environment.defaults(), key);
    ids.insert(id);
    m_environment.defaults().set(key, json(std::vector<std::string>(ids.begin(), ids.end())));
}

void Messages::markMessageShown(const std::string& id)
{
    const auto* message = findMessage(id);
    if (!message || idSet(m_environment.defaults(), kShownKey).contains(id))
        return;
    rememberMessageId(kShownKey, id);
    trackUsageEvent(Usage::MessageShown { message->id, message->placement });
}

void Messages::dismissMessage(const std::string& id)
{
    const auto* message = findMessage(id);
    if (!message)
        return;
    rememberMessageId(kDoneKey, id);
    trackUsageEvent(Usage::MessageDismissed { message->id, message->placement });
    m_environment.notifications().post(kDidChange);
}

void Messages::performMessageAction(const std::string& id)
{
    const auto* message = findMessage(id);
    if (!message || !message->action || message->action->empty())
        return;
    auto kind = stringMember(*message->action, "kind");
    if (!kind)
        return;
    // The list may be replaced by what the action sets off: keep what it needs.
    auto action = message->action;
    rememberMessageId(kDoneKey, id);
    trackUsageEvent(Usage::MessageActed { message->id, message->placement, *kind });
    m_environment.notifications().post(kDidChange);
    runAction(*action, *kind);
}

void Messages::runAction(const json& action, const std::string& kind)
{
    if (kind == "open_link") {
        auto url = stringMember(action, "url");
        if (url && isSecureLink(*url))
            m_opener->openLink(*url);
    } else if (kind == "open_new") {
        if (!m_target)
            return;
        m_target->showMainWindow();
        if (!m_target->builderBusy())
            m_target->showNewAppView();
    } else if (kind == "install_example") {
        if (m_target)
            m_target->suggestExample(stringMember(action, "ref"));
    } else if (kind == "open_app") {
        auto target = stringMember(action, "app");
        if (!target)
            return;
        for (auto* app : host::AppControllers::shared().allAppControllers())
            if (appAnswersTo(*app, *target)) {
                app->showApp(m_environment.platform().application().pointerLocation());
                return;
            }
    } else if (kind == "retry_request") {
        auto requestId = stringMember(action, "request_id");
        if (!requestId || !m_target)
            return;
        if (auto request = findRememberedRequest(*requestId))
            m_target->openChatWithText(request->text, request->app);
    }
}

fs::path Messages::requestsFile() const
{
    return m_environment.paths().dataHome / core::Identity(m_environment).dataFolderName() / kRequestsFileName;
}

// The kept requests as stored: an array of objects whose values are all
// texts; anything else counts as none.
json Messages::readRequests() const
{
    auto text = core::readTextFile(requestsFile());
    if (!text.has_value())
        return json::array();
    auto list = json::parse(text.value(), nullptr, false);
    if (list.is_discarded() || !list.is_array())
        return json::array();
    for (const auto& entry : list) {
        if (!entry.is_object())
            return json::array();
        for (const auto& value : entry)
            if (!value.is_string())
                return json::array();
    }
    return list;
}

std::vector<Messages::RememberedRequest> Messages::rememberedRequests() const
{
    std::vector<RememberedRequest> requests;
    for (const auto& entry : readRequests())
        requests.push_back({ stringMember(entry, "id").value_or(""), stringMember(entry, "text").value_or(""),
            stringMember(entry, "app").value_or("") });
    return requests;
}

std::optional<Messages::RememberedRequest> Messages::findRememberedRequest(const std::string& id) const
{
    auto list = readRequests();
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        if (stringMember(*entry, "id") != id)
            continue;
        auto found = stringMember(*entry, "text");
        if (!found)
            return std::nullopt;
        return RememberedRequest { id, *found, stringMember(*entry, "app").value_or("") };
    }
    return std::nullopt;
}

void Messages::rememberRequest(const std::string& id, const std::string& text, const std::string& appId)
{
    auto list = readRequests();
    list.push_back({ { "id", id }, { "text", registry::UnicodeText::prefix(text, kRequestTextLength) }, { "app", appId } });
    if (list.size() > kRememberedRequests)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kRememberedRequests));
    auto file = requestsFile();
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    auto written = core::writeFileAtomically(file, list.dump(), fs::perms::owner_read | fs::perms::owner_write);
    if (!written.has_value())
        core::logLine("the requests for a retry were not kept: " + written.error().message());
}

} // namespace online
