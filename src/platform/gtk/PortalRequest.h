#pragma once

#include <cstdint>
#include <functional>
#include <string>

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;
typedef struct _GObject GObject;
typedef struct _GVariant GVariant;

namespace platform::gtk {

namespace portal {

// The desktop portal's name and object.
inline constexpr const char* kName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kRequest = "org.freedesktop.portal.Request";
inline constexpr const char* kSession = "org.freedesktop.portal.Session";

// Response codes of a request.
inline constexpr std::uint32_t kResponseCancelled = 1;

// A handle token no other request of this process has used.
std::string nextToken();
// The object path the portal gives the request of `token` from this connection.
std::string requestPath(GDBusConnection* bus, const std::string& token);

} // namespace portal

// One request to the desktop portal at a time: the portal's Response to it is
// listened for before the call goes, so that a fast answer is not missed, and
// a new request leaves the one before unheard. The owner cancels the
// cancellable it hands over before this goes.
class PortalRequest {
public:
    // The portal's answer: 0 done, kResponseCancelled when the person
    // cancelled, another code when it failed; the results may be null.
    using Responded = std::function<void(std::uint32_t code, GVariant* results)>;
    // The call itself failed (never called for a cancelled one).
    using Failed = std::function<void(const GError* error)>;

    PortalRequest(Responded responded, Failed failed);
    ~PortalRequest();
    PortalRequest(const PortalRequest&) = delete;
    PortalRequest& operator=(const PortalRequest&) = delete;

    // Calls `method` of `interface` with `parameters` (a floating value),
    // whose options carry `token` as their handle_token.
    void send(GDBusConnection* bus, const char* interface, const char* method, GVariant* parameters, const std::string& token,
        GCancellable* cancellable);
    // Hears nothing more of the request under way.
    void stop();

private:
    static void called(GObject* source, GAsyncResult* result, void* data) noexcept;
    static void response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
        void* data) noexcept;

    Responded m_responded;
    Failed m_failed;
    GDBusConnection* m_bus = nullptr;
    unsigned m_subscription = 0;
};

} // namespace platform::gtk
