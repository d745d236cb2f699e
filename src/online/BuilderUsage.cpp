#include "online/BuilderUsage.h"

#include "core/Environment.h"

namespace online {

BuilderUsage& BuilderUsage::shared()
{
    return core::env().shared<BuilderUsage>();
}

} // namespace online
