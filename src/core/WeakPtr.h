#pragma once

#include <memory>
#include <type_traits>

namespace core {

// A pointer that turns null once its owner is gone. Main-thread use only.
template<typename T>
class WeakPtr {
public:
    WeakPtr() = default;
    // A pointer to a base of what `other` points to.
    template<typename U>
        requires std::is_convertible_v<U*, T*>
    WeakPtr(const WeakPtr<U>& other)
        : m_object(other.m_object)
        , m_alive(other.m_alive)
    {
    }
    T* get() const { return m_alive && *m_alive ? m_object : nullptr; }
    explicit operator bool() const { return get() != nullptr; }

private:
    template<typename> friend class WeakPtrFactory;
    template<typename> friend class WeakPtr;
    WeakPtr(T* object, std::shared_ptr<bool> alive) : m_object(object), m_alive(std::move(alive)) {}
    T* m_object = nullptr;
    std::shared_ptr<bool> m_alive;
};

// Keep as the last member so it is destroyed first.
template<typename T>
class WeakPtrFactory {
public:
    explicit WeakPtrFactory(T* object) : m_object(object), m_alive(std::make_shared<bool>(true)) {}
    ~WeakPtrFactory() { *m_alive = false; }
    WeakPtrFactory(const WeakPtrFactory&) = delete;
    WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

    WeakPtr<T> makeWeakPtr() const { return WeakPtr<T>(m_object, m_alive); }

private:
    T* m_object;
    std::shared_ptr<bool> m_alive;
};

} // namespace core
