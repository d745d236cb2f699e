#pragma once

#include <gio/gio.h>

#include <cstdint>

namespace test {

// A desktop's ScreenCast backend of the test's own, on a connection of its
// own: it offers the cursor modes it is given and shares one 1280 x 800
// monitor at 0, 0, whose frames come from `node`, without asking.
class ScreenCastBackend {
public:
    static constexpr const char* kName = "org.freedesktop.impl.portal.desktop.zelkaitest";
    static constexpr const char* kInterface = "org.freedesktop.impl.portal.ScreenCast";

    ScreenCastBackend(std::uint32_t cursorModes, std::uint32_t node);
    ~ScreenCastBackend();
    ScreenCastBackend(const ScreenCastBackend&) = delete;
    ScreenCastBackend& operator=(const ScreenCastBackend&) = delete;
    bool owned() const { return m_owned; }

    // The cursor mode the program asked for; 0 before it asked.
    std::uint32_t cursorModeAsked = 0;

private:
    static void methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, void* data) noexcept;
    static GVariant* getProperty(GDBusConnection*, const char*, const char*, const char*, const char* property,
        GError**, void* data) noexcept;

    std::uint32_t m_cursorModes;
    std::uint32_t m_node;
    GDBusConnection* m_connection = nullptr;
    GDBusNodeInfo* m_info = nullptr;
    bool m_owned = false;
};

} // namespace test
