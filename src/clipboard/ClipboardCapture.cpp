#include "clipboard/ClipboardCapture.h"

#include "clipboard/BrowserURLHelper.h"
#include "clipboard/ClipboardItemRow.h"
#include "clipboard/ClipboardItemText.h"
#include "clipboard/ColorText.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/ExcludedAppsManager.h"
#include "clipboard/FeatureFlags.h"
#include "clipboard/OCRService.h"
#include "core/Environment.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "platform/Application.h"
#include "platform/Pasteboard.h"
#include "registry/UnicodeText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

namespace clipboard {

namespace {

using Clock = std::chrono::system_clock;

constexpr const char* kImagePreview = "Image";
constexpr size_t kChildPreviewLength = 100;
constexpr size_t kChildTitleLine = 40;
constexpr size_t kMagicBytesShown = 6;

std::size_t hashOf(const std::string& content)
{
    return std::hash<std::string> {}(content);
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? separator : "") + parts[i];
    return out;
}

std::string magicBytes(const std::string& bytes)
{
    std::vector<std::string> hex;
    for (size_t i = 0; i < std::min(bytes.size(), kMagicBytesShown); ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(bytes[i]));
        hex.emplace_back(digits);
    }
    return joined(hex, " ");
}

bool existsOnDisk(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// "⤷ Text from image: "<first line>"", the line cut at 40 characters.
std::string childTitle(const std::string& text)
{
    auto line = ClipboardItemText::firstLine(registry::UnicodeText::trimmed(text));
    auto cut = registry::UnicodeText::prefix(line, kChildTitleLine);
    if (cut != line)
        cut += "...";
    return "⤷ Text from image: \"" + cut + "\"";
}

} // namespace

ClipboardCapture::ClipboardCapture(core::Environment& environment, DatabaseManager& database)
    : m_environment(environment)
    , m_database(database)
{
}

ClipboardCapture::~ClipboardCapture() = default;

void ClipboardCapture::captureClipboard(const platform::PasteboardContents& contents,
    const std::optional<platform::RunningApplication>& frontmost)
{
    if (isExcluded(frontmost))
        return;
    if (!contents.types.empty())
        core::logLine("Pasteboard types: (" + joined(contents.types, ", ") + ")");

    host::ClipboardItem origin;
    origin.createdAt = Clock::now();
    if (frontmost)
        origin.sourceApp = frontmost->localizedName;

    if (contents.concealed || platform::anyType(contents.types, platform::isConcealedType))
        return;

    origin.sourceURL = BrowserURLHelper::sourceURLFromPasteboard(contents);
    if (origin.sourceURL)
        core::logLine("Source URL captured " + ClipboardItemRow::lengthForLog(*origin.sourceURL));

    if (captureFiles(contents, origin.sourceApp))
        return;
    if (auto skipped = oversizedPicture(contents)) {
        core::logLine("Picture not kept: " + std::to_string(*skipped) + " bytes, over the limit of "
            + std::to_string(platform::kLargestPicture) + " bytes");
        if (contents.text)
            captureText(*contents.text, std::move(origin));
        return;
    }
    if (contents.gif) {
        captureGif(*contents.gif, std::move(origin));
        return;
    }
    if (contents.png) {
        captureImage(*contents.png, std::move(origin));
        return;
    }
    if (contents.text)
        captureText(*contents.text, std::move(origin));
}

std::optional<std::size_t> ClipboardCapture::oversizedPicture(const platform::PasteboardContents& contents)
{
    if (contents.skippedPictureBytes > platform::kLargestPicture)
        return contents.skippedPictureBytes;
    for (const auto* bytes : { &contents.gif, &contents.png })
        if (*bytes && (*bytes)->size() > platform::kLargestPicture)
            return (*bytes)->size();
    return std::nullopt;
}

bool ClipboardCapture::isExcluded(const std::optional<platform::RunningApplication>& frontmost) const
{
    if (!frontmost || !frontmost->bundleIdentifier)
        return false;
    auto excluded = m_environment.shared<ExcludedAppsManager>().excludedApps();
    if (std::find(excluded.begin(), excluded.end(), *frontmost->bundleIdentifier) == excluded.end())
        return false;
    core::logLine("🚫 Clipboard from excluded app: " + *frontmost->bundleIdentifier);
    return true;
}

bool ClipboardCapture::captureFiles(const platform::PasteboardContents& contents, const std::optional<std::string>& sourceApp)
{
    auto type = std::find_if(contents.types.begin(), contents.types.end(), platform::isFilesType);
    if (type == contents.types.end())
        return false;
    core::logLine("Detected file type in pasteboard: " + *type);

    std::vector<std::string> paths;
    for (const auto& file : contents.files) {
        if (existsOnDisk(file))
            paths.push_back(file.string());
    }
    if (paths.empty())
        return false;
    core::logLine("Found files via " + *type + ": " + std::to_string(paths.size()));

    auto hash = hashOf(joined(paths, "|"));
    if (hash == m_lastFilePathHash)
        return true;
    keepOnly(m_lastFilePathHash, hash);

    for (const auto& path : paths) {
        auto name = std::filesystem::path(path).filename().string();
        host::ClipboardItem item;
        item.type = host::ClipboardItemType::File;
        item.filePath = path;
        item.preview = ClipboardItemText::shortened(name);
        item.sourceApp = sourceApp;
        item.createdAt = Clock::now();
        store(item);
        core::logLine("File copied: " + ClipboardItemRow::lengthForLog(name));
    }
    return true;
}

void ClipboardCapture::captureGif(const std::string& gif, host::ClipboardItem item)
{
    auto hash = hashOf(gif);
    if (hash == m_lastImageHash)
        return;
    keepOnly(m_lastImageHash, hash);

    item.type = host::ClipboardItemType::Image;
    item.imageData = gif;
    item.preview = kImagePreview;
    store(item);
    core::logLine("GIF copied (" + std::to_string(gif.size()) + " bytes)");
    core::logLine("GIF magic bytes: " + magicBytes(gif));
}

void ClipboardCapture::captureImage(const std::string& png, host::ClipboardItem item)
{
    auto hash = hashOf(png);
    if (hash == m_lastImageHash)
        return;
    keepOnly(m_lastImageHash, hash);

    item.type = host::ClipboardItemType::Image;
    item.imageData = png;
    item.preview = kImagePreview;
    auto stored = store(item);
    core::logLine("Image copied");
    if (!stored || !m_environment.shared<FeatureFlags>().isEnabled(FeatureFlag::Ocr))
        return;
    // The entry was just put on top, so the largest order index is its own.
    ImageParent parent { m_database.getMaxOrderIndex(), item.isPinned, item.pinnedAt, item.createdAt, item.sourceApp, item.sourceURL };
    addImageTextChild(png, std::move(parent));
}

void ClipboardCapture::captureText(const std::string& text, host::ClipboardItem origin)
{
    if (registry::UnicodeText::trimmed(text).empty())
        return;
    auto hash = hashOf(text);
    if (hash == m_lastTextHash)
        return;
    keepOnly(m_lastTextHash, hash);

    auto item = ClipboardItemText::fromText(text, { origin.sourceApp, origin.sourceURL, origin.createdAt, false, std::nullopt, std::nullopt });
    store(item);
    std::string length = ClipboardItemRow::lengthForLog(item.preview);
    if (item.type == host::ClipboardItemType::Link)
        core::logLine("🔗 Link copied " + length);
    else if (colorFromText(text))
        core::logLine("Color copied " + length);
    else
        core::logLine("📋 Text copied " + length);
}

std::optional<std::int64_t> ClipboardCapture::store(const host::ClipboardItem& item)
{
    auto id = m_database.insert(item);
    if (id)
        m_environment.notifications().post(kClipboardDidCapture, &item);
    return id;
}

void ClipboardCapture::wroteText(const std::string& text)
{
    m_lastTextHash = hashOf(text);
}

void ClipboardCapture::wroteImage(const std::string& bytes)
{
    m_lastImageHash = hashOf(bytes);
}

// A copy of files is hashed as its paths joined with "|": one file's path alone.
void ClipboardCapture::wroteFilePath(const std::string& path)
{
    m_lastFilePathHash = hashOf(path);
}

void ClipboardCapture::keepOnly(std::size_t& kept, std::size_t hash)
{
    m_lastTextHash = 0;
    m_lastImageHash = 0;
    m_lastFilePathHash = 0;
    kept = hash;
}

void ClipboardCapture::addImageTextChild(std::string imageData, ImageParent parent)
{
    std::weak_ptr<bool> alive = m_alive;
    OCRService::recognizeText(std::move(imageData), [this, alive, parent = std::move(parent)](std::optional<std::string> text) {
        if (alive.expired() || !text)
            return;
        fileImageText(*text, parent);
    });
}

void ClipboardCapture::fileImageText(const std::string& text, const ImageParent& parent)
{
    // Halfway between the picture and whatever lies below it among its pin
    // group, however many copies came in meanwhile.
    double below = m_database.getNextOrderIndex(parent.isPinned, parent.orderIndex);
    host::ClipboardItem child;
    child.type = host::ClipboardItemType::Text;
    child.textContent = text;
    child.preview = registry::UnicodeText::prefix(text, kChildPreviewLength);
    child.sourceApp = parent.sourceApp;
    child.sourceURL = parent.sourceURL;
    child.createdAt = parent.createdAt;
    child.isPinned = parent.isPinned;
    child.pinnedAt = parent.isPinned ? parent.pinnedAt : std::nullopt;
    child.customTitle = childTitle(text);
    child.orderIndex = parent.orderIndex - (parent.orderIndex - below) * 0.5;
    store(child);
    auto characters = std::count_if(text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; });
    core::logLine("🔤 OCR extracted text item (" + std::to_string(characters) + " chars) as child of image");
}

} // namespace clipboard
