#include "host/AppDataServices.h"

#include "core/Environment.h"

namespace host {

AppDataServices& AppDataServices::shared()
{
    return core::env().shared<AppDataServices>();
}

} // namespace host
