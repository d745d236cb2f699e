#include "clipboard/ItemFiles.h"

#include "clipboard/DatabaseManager.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Paths.h"
#include "core/PrivateFolder.h"
#include "core/Uuid.h"
#include "registry/UnicodeText.h"

#include <algorithm>
#include <fstream>

namespace clipboard {

namespace {

constexpr std::size_t kBaseNameCharacters = 60;
constexpr const char* kUntitledName = "Zelk";

bool writeBytes(const std::filesystem::path& file, const std::string& bytes)
{
    if (!core::createPrivateFile(file).has_value())
        return false;
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    stream.close();
    return !stream.fail();
}

} // namespace

std::filesystem::path ItemFiles::rootFolder()
{
    return core::env().paths().temporary / (core::Identity::shared().dataFolderName() + "-items");
}

std::string ItemFiles::baseName(const host::ClipboardItem& item)
{
    std::string name = item.customTitle && !item.customTitle->empty() ? *item.customTitle : kUntitledName;
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), ':', '-');
    return registry::UnicodeText::prefix(name, kBaseNameCharacters);
}

std::optional<ItemFiles::Written> ItemFiles::writeItemFile(const host::ClipboardItem& item, DatabaseManager& database)
{
    Written written;
    std::string bytes, extension;
    switch (item.type) {
    case host::ClipboardItemType::Text:
    case host::ClipboardItemType::Link: {
        auto content = item.linkURL ? item.linkURL : item.textContent;
        if (!content)
            return std::nullopt;
        bytes = *content;
        extension = "txt";
        break;
    }
    case host::ClipboardItemType::Image: {
        auto data = item.imageData ? item.imageData : database.fetchImage(item.id);
        written.picture = data ? pngFromImageData(*data) : std::nullopt;
        if (!written.picture)
            return std::nullopt;
        bytes = written.picture->png;
        extension = "png";
        break;
    }
    case host::ClipboardItemType::File:
        return std::nullopt;
    }
    auto root = rootFolder();
    auto uuid = core::makeUUID();
    if (!uuid.has_value() || !core::checkPrivateFolder(root, core::CreateFolder::Yes).has_value())
        return std::nullopt;
    auto folder = root / uuid.value();
    if (!core::checkPrivateFolder(folder, core::CreateFolder::Yes).has_value())
        return std::nullopt;
    written.file = folder / (baseName(item) + "." + extension);
    if (!writeBytes(written.file, bytes))
        return std::nullopt;
    return written;
}

} // namespace clipboard
