#include "host/ScreenshotFolder.h"

#include "core/Paths.h"

#include <system_error>

namespace host {

std::filesystem::path screenshotFolder(const core::Paths& paths)
{
    std::error_code error;
    auto screenshots = paths.pictures / "Screenshots";
    return std::filesystem::is_directory(screenshots, error) ? screenshots : paths.desktop;
}

} // namespace host
