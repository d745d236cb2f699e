#include "core/LoadableModule.h"
#include "screen/PictureCommentReader.h"

#include <exiv2/exiv2.hpp>

namespace screen {

namespace {

class Exiv2CommentReader final : public PictureCommentReader {
public:
    std::optional<std::string> userComment(const std::string& data) const override;
};

std::optional<std::string> Exiv2CommentReader::userComment(const std::string& data) const
{
    if (data.empty())
        return std::nullopt;
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // The reader throws on data it can't read: no comment then.
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(data.data()), static_cast<long>(data.size()));
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        auto& exif = image->exifData();
        auto comment = exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
        if (comment == exif.end())
            return std::nullopt;
        const auto* value = dynamic_cast<const Exiv2::CommentValue*>(&comment->value());
        if (!value)
            return std::nullopt;
        return value->comment();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Exiv2CommentReader g_reader;

} // namespace

} // namespace screen

ZELKAI_MODULE_ENTRY(exif)
{
    return static_cast<screen::PictureCommentReader*>(&screen::g_reader);
}
