#include "bridge/PermissionAnswers.h"

namespace bridge {

PermissionState permissionStatus(std::string_view)
{
    return PermissionState::Allowed;
}

} // namespace bridge
