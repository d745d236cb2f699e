#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace platform {
struct Platform;
}

namespace core {

class EventLoop;
class InformationFile;
class NotificationCenter;
class UserDefaults;
struct Paths;

// Everything a shared instance may reach. One is installed at a time; tests
// install a fresh one each, so shared instances start from fresh state.
class Environment {
public:
    Environment(EventLoop& loop, const Paths& paths, const InformationFile& info, UserDefaults& defaults,
        NotificationCenter& notifications, platform::Platform& platform);
    ~Environment(); // destroys the shared instances, newest first
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    EventLoop& loop() const { return m_loop; }
    const Paths& paths() const { return m_paths; }
    const InformationFile& info() const { return m_info; }
    UserDefaults& defaults() const { return m_defaults; }
    NotificationCenter& notifications() const { return m_notifications; }
    platform::Platform& platform() const { return m_platform; }

    // The one instance of T in this environment, made on first use with T(Environment&).
    template<typename T>
    T& shared()
    {
        for (auto& entry : m_shared)
            if (entry.type == std::type_index(typeid(T)))
                return *static_cast<T*>(entry.object.get());
        auto object = std::shared_ptr<void>(new T(*this), [](void* p) { delete static_cast<T*>(p); });
        T* raw = static_cast<T*>(object.get());
        m_shared.push_back(SharedEntry { std::type_index(typeid(T)), std::move(object) });
        return *raw;
    }

    // The installed environment; there must be one.
    static Environment& current();
    static bool hasCurrent();

private:
    friend class ScopedEnvironment;
    struct SharedEntry {
        std::type_index type;
        std::shared_ptr<void> object;
    };
    EventLoop& m_loop;
    const Paths& m_paths;
    const InformationFile& m_info;
    UserDefaults& m_defaults;
    NotificationCenter& m_notifications;
    platform::Platform& m_platform;
    std::vector<SharedEntry> m_shared;
};

// Installs an environment for its lifetime, restoring the previous one after.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(Environment& environment);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    Environment* m_previous;
};

inline Environment& env() { return Environment::current(); }

} // namespace core
