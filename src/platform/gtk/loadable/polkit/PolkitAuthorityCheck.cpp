#include "platform/gtk/PolkitModule.h"

#include "core/LoadableModule.h"

#include <polkit/polkit.h>

#include <memory>
#include <unistd.h>
#include <utility>

namespace platform::gtk {

namespace {

struct Request {
    std::string actionId;
    std::function<void(bool)> completion;
};

void checked(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    PolkitAuthorizationResult* answer = polkit_authority_check_authorization_finish(POLKIT_AUTHORITY(source), result, &error);
    g_clear_error(&error);
    bool confirmed = answer && polkit_authorization_result_get_is_authorized(answer);
    if (answer)
        g_object_unref(answer);
    request->completion(confirmed);
}

void authorityReady(GObject*, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    PolkitAuthority* authority = polkit_authority_get_finish(result, &error);
    g_clear_error(&error);
    if (!authority) {
        request->completion(false);
        return;
    }
    PolkitSubject* subject = polkit_unix_process_new_for_owner(getpid(), 0, static_cast<gint>(getuid()));
    auto* pending = request.release();
    polkit_authority_check_authorization(authority, subject, pending->actionId.c_str(), nullptr,
        POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, nullptr, &checked, pending);
    g_object_unref(subject);
    g_object_unref(authority);
}

// The authority's check of an action for this process.
class PolkitAuthorityCheck final : public PolkitModule {
public:
    void checkAuthorization(const std::string& actionId, std::function<void(bool confirmed)> completion) override
    {
        // Both steps answer on the main loop, never within this call.
        polkit_authority_get_async(nullptr, &authorityReady, new Request { actionId, std::move(completion) });
    }
};

PolkitAuthorityCheck g_check;

} // namespace

} // namespace platform::gtk

ZELKAI_MODULE_ENTRY(polkit)
{
    return static_cast<platform::gtk::PolkitModule*>(&platform::gtk::g_check);
}
