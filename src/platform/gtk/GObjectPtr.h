#pragma once

#include <glib-object.h>

#include <string>
#include <utility>

namespace platform::gtk {

// Owns one reference to a GObject. adopt() takes a reference the caller
// already holds (what a *_new() call returns); retain() adds one.
template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr retain(T* object) { return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }
    ~GObjectPtr() { reset(); }
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(other.release()) { }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = other.release();
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // Gives the reference up to the caller.
    T* release() { return std::exchange(m_object, nullptr); }
    void reset()
    {
        if (T* object = release())
            g_object_unref(object);
    }

private:
    explicit GObjectPtr(T* object) : m_object(object) { }
    T* m_object = nullptr;
};

// Owns the GError that a call may set through out().
class GErrorPtr {
public:
    GErrorPtr() = default;
    explicit GErrorPtr(GError* error) : m_error(error) { }
    ~GErrorPtr() { reset(); }
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;

    GError** out()
    {
        reset();
        return &m_error;
    }
    GError* get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    bool matches(GQuark domain, int code) const { return g_error_matches(m_error, domain, code); }
    // The error's message, or `fallback` when there is none.
    std::string message(const char* fallback) const { return m_error && m_error->message ? m_error->message : fallback; }
    void reset()
    {
        if (m_error)
            g_error_free(std::exchange(m_error, nullptr));
    }

private:
    GError* m_error = nullptr;
};

} // namespace platform::gtk
