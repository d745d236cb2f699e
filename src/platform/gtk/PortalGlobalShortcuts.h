#pragma once

#include "platform/GlobalShortcuts.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;
typedef struct _GVariant GVariant;

namespace platform::gtk {

class PortalRequest;

// The desktop portal's GlobalShortcuts, in a Wayland session only (an X11
// session watches the keyboard itself): one session for the program's life,
// bound again with the whole set whenever it changes, one request at a time.
// The session's Activated signals, sent by the portal, reach onActivated.
class PortalGlobalShortcuts final : public GlobalShortcuts {
public:
    PortalGlobalShortcuts();
    ~PortalGlobalShortcuts() override;
    PortalGlobalShortcuts(const PortalGlobalShortcuts&) = delete;
    PortalGlobalShortcuts& operator=(const PortalGlobalShortcuts&) = delete;

    Availability availability() override;
    void bind(std::vector<Shortcut> shortcuts) override;

    // A trigger as the portal takes it ("CTRL+ALT+w": the modifiers, then
    // the key's symbol name); empty for a key without a name.
    static std::string triggerText(std::uint32_t keysym, ModifierFlags modifiers);

private:
    enum class Step { None, CreateSession, Bind };
    void start();
    void versionRead(bool offered);
    void createSession();
    void sendBind();
    void request(Step step, const char* method, GVariant* parameters, const std::string& token);
    void responded(std::uint32_t code, GVariant* results);
    void callFailed(const GError* error);

    static void activated(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
        void* data) noexcept;

    Availability m_availability = Availability::Unknown;
    bool m_started = false;
    GDBusConnection* m_bus = nullptr;
    GCancellable* m_cancellable = nullptr;
    unsigned m_activatedSubscription = 0;
    std::unique_ptr<PortalRequest> m_request;
    Step m_step = Step::None;
    std::string m_session;
    // What the program wants bound, whether it asked at all, and what the
    // last bind sent.
    std::vector<Shortcut> m_wanted;
    bool m_bindAsked = false;
    std::vector<Shortcut> m_sent;
    bool m_sentOnce = false;
};

} // namespace platform::gtk
