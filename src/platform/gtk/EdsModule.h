#pragma once

#include "core/Result.h"

#include <memory>
#include <string>
#include <vector>

namespace core {
class EventLoop;
}

namespace platform {
class CalendarStore;
class ContactsStore;
}

namespace platform::gtk {

// What the module over the desktop's data server (libzelkai-eds.so) makes:
// the stores that link its libraries, loaded the first time one is used.
class EdsModule {
public:
    static constexpr const char* kName = "eds";

    // Main thread.
    virtual std::unique_ptr<CalendarStore> makeCalendarStore(core::EventLoop& loop) = 0;
    virtual std::unique_ptr<ContactsStore> makeContactsStore() = 0;
    // The names of the enabled mail accounts, in order of name, or why the
    // registry can't be reached. Blocks: on a worker only.
    virtual core::Result<std::vector<std::string>> mailAccountNames() = 0;

protected:
    ~EdsModule() = default;
};

} // namespace platform::gtk
