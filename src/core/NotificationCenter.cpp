#include "core/NotificationCenter.h"

#include "core/EventLoop.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace core {

const nlohmann::json& Notification::userInfo() const
{
    static const nlohmann::json empty = nlohmann::json::object();
    return userInfoPointer ? *userInfoPointer : empty;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* object, Delivery delivery, Callback callback)
{
    std::lock_guard lock(m_mutex);
    ObserverToken token = m_nextToken++;
    m_observers.push_back(Observer { token, std::move(name), object, delivery,
        std::make_shared<Callback>(std::move(callback)), std::make_shared<std::atomic<bool>>(true) });
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_observers.begin(), m_observers.end(), [&](const Observer& o) { return o.token == token; });
    if (it == m_observers.end())
        return;
    *it->alive = false;
    m_observers.erase(it);
}

void NotificationCenter::post(const std::string& name, const void* object)
{
    deliver(Notification { name, object, nullptr });
}

void NotificationCenter::post(const std::string& name, const void* object, nlohmann::json userInfo)
{
    deliver(Notification { name, object, std::make_shared<const nlohmann::json>(std::move(userInfo)) });
}

void NotificationCenter::deliver(const Notification& notification)
{
    std::vector<Observer> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& observer : m_observers) {
            if (observer.name != notification.name)
                continue;
            if (observer.object && observer.object != notification.object)
                continue;
            matching.push_back(observer);
        }
    }
    for (auto& observer : matching) {
        if (observer.delivery == Delivery::PostingThread) {
            if (*observer.alive)
                (*observer.callback)(notification);
            continue;
        }
        m_mainLoop.post([callback = observer.callback, alive = observer.alive, notification] {
            if (*alive)
                (*callback)(notification);
        });
    }
}

} // namespace core
