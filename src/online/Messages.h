#pragma once

#include "core/Timer.h"
#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace platform {
class DesktopApps;
}

namespace online {

class MessageActionTarget;

// The maker's short messages for the sidebar, an app's chat and the new-app
// view: fetched at start and hourly, kept in memory, one picked per place,
// and what was shown, acted on or dismissed remembered. Also keeps the
// person's latest requests, which a message may offer to retry. Main thread.
class Messages {
public:
    struct Message {
        std::string id;
        std::string placement; // "sidebar", "chat" or "new"; others are never picked
        std::optional<std::string> chatApp; // for "chat": the app's usage key, id or origin
        std::string title;
        std::optional<std::string> body;
        // The button: an object with "kind", "label" and the kind's argument; none without one.
        std::shared_ptr<const nlohmann::json> action;
        std::int64_t priority = 0; // the higher one wins
    };
    // A request kept for a retry.
    struct RememberedRequest {
        std::string id;
        std::string text;
        std::string app;
        bool operator==(const RememberedRequest&) const = default;
    };

    static constexpr const char* kDidChange = "OrvaneMessagesDidChange";
    static constexpr const char* kShownKey = "MessagesShown";
    static constexpr const char* kDoneKey = "MessagesDone";
    // In the data folder, readable by its owner only: request texts may hold pasted secrets.
    static constexpr const char* kRequestsFileName = "message-requests.json";
    static constexpr const char* kMessagesPath = "functions/v1/messages";
    static constexpr std::chrono::seconds kFetchInterval { 3600 };
    static constexpr std::chrono::seconds kRequestTimeout { 30 };
    static constexpr size_t kRememberedRequests = 100;
    static constexpr size_t kRequestTextLength = 4000; // characters

    explicit Messages(core::Environment& environment);
    ~Messages();
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    static Messages& shared();

    // The main window, while it exists; none drops the actions that need it.
    void setActionTarget(MessageActionTarget* target) { m_target = target; }
    MessageActionTarget* actionTarget() const { return m_target; }
    // Where "open_link" opens its address: the desktop's handler unless set.
    void setLinkOpener(platform::DesktopApps& opener) { m_opener = &opener; }

    // Once: fetches now and every hour.
    void startMessagesFetch();
    // Asks the backend for the messages; `done` runs on the main loop after
    // every attempt, and only a good reply replaces the list.
    void fetchMessages(std::function<void()> done = {});
    // Replaces the list and posts kDidChange.
    void setMessages(std::vector<Message> messages);
    const std::vector<Message>& messages() const { return m_messages; }

    // The message to show in a place, for an app's chat or none.
    std::optional<Message> pickMessage(const std::string& placement, host::HTMLExperienceWindowController* app) const;
    // What a page receives: "id", "title", "body", "label" and "kind".
    static nlohmann::json messageJSON(const Message& message);

    void markMessageShown(const std::string& id);
    void performMessageAction(const std::string& id);
    void dismissMessage(const std::string& id);

    // Keeps a builder request: its first 4000 characters, the newest 100.
    void rememberRequest(const std::string& id, const std::string& text, const std::string& appId);
    // The newest kept request with that id that has a text.
    std::optional<RememberedRequest> findRememberedRequest(const std::string& id) const;
    std::vector<RememberedRequest> rememberedRequests() const;
    std::filesystem::path requestsFile() const;

    // A reply body read into messages: none unless it is an object whose
    // "messages" is an array of objects; entries without a string id,
    // placement or title are dropped.
    static std::optional<std::vector<Message>> parseMessagesReply(const std::string& body);

private:
    const Message* findMessage(const std::string& id) const;
    bool messageIsForApp(const Message& message, host::HTMLExperienceWindowController* app) const;
    void rememberMessageId(const char* key, const std::string& id);
    void runAction(const nlohmann::json& action, const std::string& kind);
    nlohmann::json readRequests() const;

    core::Environment& m_environment;
    std::vector<Message> m_messages;
    MessageActionTarget* m_target = nullptr;
    platform::DesktopApps* m_opener;
    core::Timer m_fetchTimer;
    core::WeakPtrFactory<Messages> m_weakFactory { this };
};

} // namespace online
