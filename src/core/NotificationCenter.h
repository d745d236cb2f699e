#pragma once

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace core {

class EventLoop;

struct Notification {
    std::string name;
    const void* object = nullptr;
    std::shared_ptr<const nlohmann::json> userInfoPointer;

    // The user info, or an empty object.
    const nlohmann::json& userInfo() const;
};

using ObserverToken = std::uint64_t;

enum class Delivery {
    PostingThread, // synchronously, inside post()
    MainQueue, // on a later turn of the main queue
};

// Named notifications with an object and a JSON user info.
class NotificationCenter {
public:
    explicit NotificationCenter(EventLoop& mainLoop) : m_mainLoop(mainLoop) {}

    using Callback = std::function<void(const Notification&)>;
    // `object` null observes posts from any object.
    ObserverToken addObserver(std::string name, const void* object, Delivery delivery, Callback callback);
    void removeObserver(ObserverToken token);

    void post(const std::string& name, const void* object = nullptr);
    void post(const std::string& name, const void* object, nlohmann::json userInfo);

private:
    void deliver(const Notification& notification);

    struct Observer {
        ObserverToken token;
        std::string name;
        const void* object;
        Delivery delivery;
        std::shared_ptr<Callback> callback;
        std::shared_ptr<std::atomic<bool>> alive;
    };
    EventLoop& m_mainLoop;
    std::mutex m_mutex;
    std::vector<Observer> m_observers;
    ObserverToken m_nextToken = 1;
};

} // namespace core
