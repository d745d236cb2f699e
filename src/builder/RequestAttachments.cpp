#include "builder/RequestAttachments.h"

#include "core/Base64.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "registry/HostSupportFolder.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

namespace builder {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "data:image/";
constexpr const char* kFolderName = "attachments";

std::optional<std::string> decodedPicture(const std::string& image, std::string& subtype)
{
    auto comma = image.find(',');
    if (comma == std::string::npos || image.rfind(kPrefix, 0) != 0)
        return std::nullopt;
    auto end = image.find_first_of(";,", kPrefix.size());
    subtype = image.substr(kPrefix.size(), end - kPrefix.size());
    auto bytes = core::decodeBase64(std::string_view(image).substr(comma + 1));
    if (!bytes || bytes->size() > RequestAttachments::kLargestPicture)
        return std::nullopt;
    return bytes;
}

bool writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

} // namespace

std::string RequestAttachments::extension(const std::string& subtype)
{
    static const std::set<std::string> kept = { "png", "jpg", "gif", "webp", "heic", "heif", "tiff", "bmp" };
    if (subtype.empty())
        return "png";
    if (subtype == "jpeg")
        return "jpg";
    return kept.contains(subtype) ? subtype : std::string();
}

std::vector<std::string> RequestAttachments::saveAttachments(const std::vector<std::string>& images, const fs::path& folder)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(core::env().loop().wallNow().time_since_epoch()).count();
    std::optional<fs::path> attachments;
    if (auto support = registry::hostSupportFolder(folder)) {
        std::error_code error;
        fs::create_directories(*support / kFolderName, error);
        attachments = *support / kFolderName;
    }
    std::vector<std::string> paths;
    for (std::size_t index = 0; index < images.size() && index < kMostPictures; ++index) {
        std::string subtype;
        auto bytes = decodedPicture(images[index], subtype);
        auto ext = extension(subtype);
        if (!bytes || ext.empty() || !attachments)
            continue;
        auto name = std::to_string(seconds) + "-" + std::to_string(index + 1) + "." + ext;
        if (!writeBytes(*attachments / name, *bytes))
            continue;
        paths.push_back(".support/" + std::string(kFolderName) + "/" + name);
    }
    return paths;
}

std::string RequestAttachments::attachmentNote(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return {};
    bool one = paths.size() == 1;
    std::string note = "\n\n(The person attached " + (one ? std::string("an image") : std::to_string(paths.size()) + " images")
        + ". Look at " + (one ? "it" : "them") + " with the Read tool: ";
    for (std::size_t index = 0; index < paths.size(); ++index)
        note += (index ? ", " : "") + paths[index];
    return note + ")";
}

} // namespace builder
