#include "host/AppChangeServices.h"

#include "core/Environment.h"

namespace host {

AppChangeServices& AppChangeServices::shared()
{
    return core::env().shared<AppChangeServices>();
}

} // namespace host
