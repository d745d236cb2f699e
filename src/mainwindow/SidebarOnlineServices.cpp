#include "mainwindow/SidebarOnlineServices.h"

#include "online/OrvaneAccount.h"

namespace mainwindow {

bool OrvaneSidebarServices::hasSession() const
{
    return online::OrvaneAccount::shared().loadSession().has_value();
}

} // namespace mainwindow
