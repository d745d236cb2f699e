#include "platform/gtk/SelectionContents.h"

#include "platform/gtk/PngPicture.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

namespace platform::gtk {

namespace {

constexpr const char* kPNGType = "image/png";

// The type a picture is read in: PNG when offered, else the first image type
// other than GIF (read on its own), else GIF.
std::string pictureTypeOf(const std::vector<std::string>& types)
{
    if (std::find(types.begin(), types.end(), kPNGType) != types.end())
        return kPNGType;
    auto other = std::find_if(types.begin(), types.end(), [](const std::string& type) { return type.starts_with("image/") && type != kGifType; });
    if (other != types.end())
        return *other;
    return std::find(types.begin(), types.end(), kGifType) != types.end() ? kGifType : "";
}

bool offers(const std::vector<std::string>& types, const std::string& type)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Latin-1 bytes as UTF-8.
std::string utf8OfLatin1(const std::string& bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

std::string validUtf8(const std::string& bytes)
{
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

void addFileURI(PasteboardContents& contents, const std::string& uri)
{
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (path)
        contents.files.emplace_back(path);
    g_free(path);
}

// One URI a line; lines beginning with "#" are comments.
void addURIList(PasteboardContents& contents, const std::string& list)
{
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            addFileURI(contents, line);
    }
}

// "copy" or "cut", then one URI a line.
void addCopiedFiles(PasteboardContents& contents, const std::string& list)
{
    std::istringstream lines(list);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!std::exchange(first, false) && !line.empty())
            addFileURI(contents, line);
    }
}

} // namespace

PasteboardContents readSelectionContents(std::vector<std::string> offered, const SelectionFetch& fetch)
{
    PasteboardContents contents;
    contents.types = std::move(offered);
    contents.concealed = anyType(contents.types, isConcealedType);
    if (contents.concealed || contents.types.empty())
        return contents;
    const auto& types = contents.types;
    for (const char* type : { "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain" }) {
        if (!offers(types, type))
            continue;
        auto transfer = fetch(type, kLargestSelectionTransfer);
        if (!transfer.bytes)
            continue;
        contents.text = std::strcmp(type, "STRING") == 0 ? utf8OfLatin1(*transfer.bytes) : validUtf8(*transfer.bytes);
        break;
    }
    if (auto type = pictureTypeOf(types); !type.empty()) {
        auto transfer = fetch(type, kLargestPicture);
        if (transfer.oversize)
            contents.skippedPictureBytes = transfer.oversize;
        else if (transfer.bytes)
            contents.png = isPNG(*transfer.bytes) ? std::move(transfer.bytes) : pngOf(*transfer.bytes);
    }
    if (offers(types, kURIListType)) {
        if (auto transfer = fetch(kURIListType, kLargestSelectionTransfer); transfer.bytes)
            addURIList(contents, *transfer.bytes);
    } else if (offers(types, kGnomeCopiedFilesType)) {
        if (auto transfer = fetch(kGnomeCopiedFilesType, kLargestSelectionTransfer); transfer.bytes)
            addCopiedFiles(contents, *transfer.bytes);
    }
    if (offers(types, kGifType)) {
        auto transfer = fetch(kGifType, kLargestPicture);
        if (transfer.oversize)
            contents.skippedPictureBytes = transfer.oversize;
        else
            contents.gif = std::move(transfer.bytes);
    }
    for (const char* type : kSourcePageTypes) {
        if (!offers(types, type))
            continue;
        if (auto transfer = fetch(type, kLargestSelectionTransfer); transfer.bytes && !transfer.bytes->empty())
            contents.sourcePages[type] = std::move(*transfer.bytes);
    }
    return contents;
}

} // namespace platform::gtk
