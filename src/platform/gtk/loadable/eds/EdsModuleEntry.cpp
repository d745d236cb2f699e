#include "platform/gtk/EdsModule.h"
#include "platform/gtk/loadable/eds/EdsCalendarBackend.h"
#include "platform/gtk/loadable/eds/EdsContactsBackend.h"
#include "platform/gtk/loadable/eds/EdsMailAccountsBackend.h"

#include "core/LoadableModule.h"

namespace platform::gtk {

namespace {

class EdsModuleEntry final : public EdsModule {
public:
    std::unique_ptr<CalendarStore> makeCalendarStore(core::EventLoop& loop) override { return std::make_unique<EdsCalendarBackend>(loop); }
    std::unique_ptr<ContactsStore> makeContactsStore() override { return std::make_unique<EdsContactsBackend>(); }
    core::Result<std::vector<std::string>> mailAccountNames() override { return EdsMailAccountsBackend::accountNames(); }
};

EdsModuleEntry g_entry;

} // namespace

} // namespace platform::gtk

ZELKAI_MODULE_ENTRY(eds)
{
    return static_cast<platform::gtk::EdsModule*>(&platform::gtk::g_entry);
}
