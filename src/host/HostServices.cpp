#include "host/HostServices.h"

#include "core/Environment.h"

namespace host {

HostServices& HostServices::shared()
{
    return core::env().shared<HostServices>();
}

} // namespace host
