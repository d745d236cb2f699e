#include "registry/AppChangeServices.h"

#include "core/Environment.h"

namespace registry {

AppChangeServices& AppChangeServices::shared()
{
    return core::env().shared<AppChangeServices>();
}

} // namespace registry
