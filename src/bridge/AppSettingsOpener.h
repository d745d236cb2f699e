#pragma once

#include <string>

namespace bridge {

// Opens an app's settings; the main window does it.
class AppSettingsOpener {
public:
    virtual ~AppSettingsOpener() = default;
    virtual void openAppSettings(const std::string& appId) = 0;
};

} // namespace bridge
