#include "platform/FragmentedMp4.h"

#include <array>
#include <cstring>
#include <fstream>
#include <string>

namespace platform {

namespace {

struct BoxHeader {
    std::string type;
    std::uint64_t size = 0; // the whole box, header included
    bool read = false;
};

BoxHeader readHeader(std::ifstream& in, std::uint64_t at, std::uint64_t fileSize)
{
    BoxHeader header;
    if (fileSize - at < 8)
        return header;
    std::array<unsigned char, 16> bytes {};
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), 8))
        return header;
    auto big = [&](size_t from, size_t count) {
        std::uint64_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = value << 8 | bytes[from + i];
        return value;
    };
    header.type.assign(reinterpret_cast<const char*>(bytes.data() + 4), 4);
    header.size = big(0, 4);
    if (header.size == 1) {
        if (fileSize - at < 16 || !in.read(reinterpret_cast<char*>(bytes.data() + 8), 8))
            return header;
        header.size = big(8, 8);
        if (header.size < 16)
            return header;
    } else if (header.size == 0) {
        // Runs to the end of the file: a writer that meant to come back for its size.
        header.size = fileSize - at;
    } else if (header.size < 8) {
        return header;
    }
    header.read = true;
    return header;
}

} // namespace

std::uintmax_t FragmentedMp4::playableLength(const std::filesystem::path& file)
{
    std::error_code error;
    std::uint64_t fileSize = std::filesystem::file_size(file, error);
    if (error)
        return 0;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return 0;
    std::uint64_t at = 0, playable = 0;
    bool header = false;
    while (at < fileSize) {
        auto box = readHeader(in, at, fileSize);
        if (!box.read || box.size > fileSize - at)
            break;
        at += box.size;
        if (box.type == "moov") {
            header = true;
            playable = at;
        } else if (header && box.type != "moof") {
            // The mdat that ends a fragment, or free, mfra and the like; in a
            // file without fragments the samples come before the header.
            // A moof counts with the mdat of its samples after it.
            playable = at;
        }
    }
    return header ? playable : 0;
}

bool FragmentedMp4::cutToPlayable(const std::filesystem::path& file)
{
    auto playable = playableLength(file);
    if (playable == 0)
        return false;
    std::error_code error;
    if (std::filesystem::file_size(file, error) != playable && !error)
        std::filesystem::resize_file(file, playable, error);
    return !error;
}

} // namespace platform
