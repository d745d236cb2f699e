#include "clipboard/ItemPreview.h"

#include "bridge/DesignTokens.h"
#include "clipboard/BrowserURLHelper.h"
#include "clipboard/CodeText.h"
#include "clipboard/ColorText.h"
#include "clipboard/FeatureFlags.h"
#include "clipboard/SiteIcons.h"
#include "clipboard/WebAddress.h"
#include "core/Base64.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "host/AppBundleIdentifier.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/WindowUtilities.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clipboard {

namespace {

using host::ClipboardItem;
using host::ClipboardItemType;

constexpr std::array<std::string_view, 13> kPictureExtensions {
    "jpg", "jpeg", "png", "gif", "webp", "bmp", "tiff", "tif", "heic", "heif", "avif", "ico", "svg"
};

std::string pngDataURL(const std::string& png)
{
    return "data:image/png;base64," + core::encodeBase64(png);
}

std::optional<nlohmann::json> picture(const std::string& data)
{
    auto scaled = host::scaledImageDataURL(data, ItemPreview::kPictureSide);
    if (!scaled)
        return std::nullopt;
    return nlohmann::json { { "url", scaled->url }, { "width", scaled->width }, { "height", scaled->height } };
}

bool hasPictureExtension(const std::filesystem::path& path)
{
    auto extension = path.extension().string();
    if (extension.empty())
        return false;
    auto lowered = registry::UnicodeText::lowercased(std::string_view(extension).substr(1));
    for (auto known : kPictureExtensions)
        if (known == lowered)
            return true;
    return false;
}

// The file's bytes when it is a regular file of at most kLargestPictureFile;
// the open never waits (a named pipe does not hold it).
std::optional<std::string> readPictureFile(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > ItemPreview::kLargestPictureFile) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

// The file's icon from the desktop, when it draws one.
void addFileIcon(nlohmann::json& form, const std::filesystem::path& path)
{
    if (auto icon = core::env().platform().desktopApps().fileIconPNG(path, ItemPreview::kFileIconPixels))
        form["fileIcon"] = pngDataURL(*icon);
}

const char* sideName(host::PreviewSide side)
{
    switch (side) {
    case host::PreviewSide::Right:
        return "right";
    case host::PreviewSide::Left:
        return "left";
    case host::PreviewSide::Above:
        return "above";
    case host::PreviewSide::Below:
        return "below";
    }
    return "right";
}

} // namespace

ItemPreview::ItemPreview(host::HTMLExperienceWindowController& controller, SiteIcons& siteIcons)
    : m_controller(controller)
    , m_siteIcons(siteIcons)
{
}

void ItemPreview::payload(const ClipboardItem& item, nlohmann::json form, std::optional<std::string> storedImage, PayloadDone done) const
{
    const std::string text = item.textContent.value_or("");
    std::string kind;
    // What a worker reads and draws: the entry's picture, or a picture file.
    std::optional<std::string> pictureData;
    std::optional<std::filesystem::path> pictureFile;
    std::optional<std::filesystem::path> iconFile;
    switch (item.type) {
    case ClipboardItemType::Text:
        if (auto color = colorFromText(text)) {
            form["color"] = bridge::cssColor(color->color);
            form["colorLabel"] = color->label;
            kind = "color";
        } else {
            kind = isCode(text) ? "code" : "text";
        }
        form["text"] = registry::UnicodeText::prefix(text, kTextCharacters);
        break;
    case ClipboardItemType::Link:
        form["text"] = item.linkURL.value_or(text);
        kind = "link";
        break;
    case ClipboardItemType::Image:
        pictureData = item.imageData ? item.imageData : std::move(storedImage);
        kind = "none";
        break;
    case ClipboardItemType::File: {
        if (!item.filePath) {
            kind = "none";
            break;
        }
        std::filesystem::path path(*item.filePath);
        form["fileName"] = path.filename().string();
        if (hasPictureExtension(path))
            pictureFile = path;
        else
            iconFile = path;
        kind = "file";
        break;
    }
    }
    form["kind"] = kind;
    form["source"] = source(item);

    auto& flags = FeatureFlags::shared();
    form["flags"] = {
        { "pin", flags.isEnabled(FeatureFlag::ShowPinButton) },
        { "rename", flags.isEnabled(FeatureFlag::ShowRenameButton) },
        { "delete", flags.isEnabled(FeatureFlag::ShowDeleteButton) },
        { "queue", flags.isEnabled(FeatureFlag::MultipasteQueue) },
        { "split", flags.isEnabled(FeatureFlag::SplitTexts) },
    };
    form["side"] = sideName(m_controller.previewSide());
    form["multiSelect"] = m_controller.pageHasMultipleSelected();

    if (iconFile)
        addFileIcon(form, *iconFile);
    if (!pictureData && !pictureFile) {
        done(std::move(form));
        return;
    }
    // A picture can be large, and a file named like one can be anything (a
    // pipe that never ends): a worker reads and draws it, within a limit.
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(
            core::env().loop(),
            [pictureData = std::move(pictureData), pictureFile] {
                auto data = pictureFile ? readPictureFile(*pictureFile) : pictureData;
                return data ? picture(*data) : std::nullopt;
            },
            [form = std::move(form), pictureFile, done = std::move(done)](std::optional<nlohmann::json> image) mutable {
                if (image) {
                    form["image"] = std::move(*image);
                    form["kind"] = "image";
                } else if (pictureFile) {
                    addFileIcon(form, *pictureFile);
                }
                done(std::move(form));
            });
}

nlohmann::json ItemPreview::source(const ClipboardItem& item) const
{
    auto& apps = core::env().platform().desktopApps();
    auto iconOf = [&](const std::string& entryId) -> std::optional<std::string> {
        auto png = apps.entryIconPNG(entryId, kSourceIconPixels);
        return png ? std::optional(pngDataURL(*png)) : std::nullopt;
    };
    nlohmann::json source = nlohmann::json::object();
    if (item.filePath) {
        // The desktop's file manager is where files come from.
        auto manager = apps.defaultEntryForType(kFolderType);
        source["kind"] = "file";
        source["name"] = manager && !manager->name.empty() ? manager->name : kFileManagerName;
        if (auto icon = manager ? iconOf(manager->id) : std::nullopt)
            source["icon"] = std::move(*icon);
        return source;
    }
    if (const auto& address = item.linkURL ? item.linkURL : item.sourceURL) {
        auto parsed = WebAddress::parse(*address);
        std::string host = parsed ? parsed->host : std::string();
        auto site = BrowserURLHelper::siteName(*address);
        source["kind"] = "url";
        source["name"] = site ? registry::UnicodeText::lowercased(*site) : host;
        source["url"] = *address;
        if (!host.empty()) {
            if (auto icon = m_siteIcons.cachedIcon(host))
                source["icon"] = std::move(*icon);
            else
                m_siteIcons.fetchFavicon(host, item.id);
        }
        return source;
    }
    if (item.sourceApp) {
        source["kind"] = "app";
        source["name"] = *item.sourceApp;
        if (auto entry = host::appBundleIdentifier(*item.sourceApp)) {
            if (auto icon = iconOf(*entry))
                source["icon"] = std::move(*icon);
        }
        return source;
    }
    source["kind"] = "unknown";
    return source;
}

} // namespace clipboard
