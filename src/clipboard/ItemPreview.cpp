#include "clipboard/ItemPreview.h"

#include "bridge/DesignTokens.h"
#include "clipboard/BrowserURLHelper.h"
#include "clipboard/CodeText.h"
#include "clipboard/ColorText.h"
#include "clipboard/FeatureFlags.h"
#include "clipboard/SiteIcons.h"
#include "clipboard/WebAddress.h"
#include "core/Base64.h"
#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "host/AppBundleIdentifier.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/WindowUtilities.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <string_view>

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

nlohmann::json ItemPreview::payload(const ClipboardItem& item, nlohmann::json form, const std::optional<std::string>& storedImage) const
{
    const std::string text = item.textContent.value_or("");
    std::string kind;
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
    case ClipboardItemType::Image: {
        const auto& data = item.imageData ? item.imageData : storedImage;
        auto image = data ? picture(*data) : std::nullopt;
        if (image)
            form["image"] = std::move(*image);
        kind = image ? "image" : "none";
        break;
    }
    case ClipboardItemType::File: {
        if (!item.filePath) {
            kind = "none";
            break;
        }
        std::filesystem::path path(*item.filePath);
        form["fileName"] = path.filename().string();
        std::error_code error;
        if (hasPictureExtension(path) && std::filesystem::exists(path, error)) {
            auto data = core::readTextFile(path);
            auto image = data.has_value() ? picture(data.value()) : std::nullopt;
            if (image) {
                form["image"] = std::move(*image);
                kind = "image";
                break;
            }
        }
        auto& apps = core::env().platform().desktopApps();
        if (auto icon = apps.fileIconPNG(path, kFileIconPixels))
            form["fileIcon"] = pngDataURL(*icon);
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
    return form;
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
