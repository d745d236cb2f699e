#include "platform/ServedAppFile.h"

namespace platform {

core::Result<core::ConfinedFile> openServedAppFile(const std::filesystem::path& folder, const std::string& addressPath)
{
    auto relative = std::filesystem::path(addressPath).relative_path().lexically_normal();
    if (relative.empty() || relative == ".")
        relative = "index.html";
    ASSIGN_OR_RETURN(auto file, core::openConfinedFile(folder, relative));
    if (file.size() > kServedFileSizeLimit)
        return core::Error((folder / relative).string() + " is larger than " + std::to_string(kServedFileSizeLimit) + " bytes");
    return file;
}

} // namespace platform
