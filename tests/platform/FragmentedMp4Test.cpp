#include "platform/FragmentedMp4.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A box: its 32-bit size, its type and `body` bytes; `declared` overrides the size.
std::string box(const char* type, size_t body, std::optional<std::uint32_t> declared = std::nullopt)
{
    std::uint32_t size = declared.value_or(static_cast<std::uint32_t>(body + 8));
    std::string bytes { char(size >> 24), char(size >> 16), char(size >> 8), char(size) };
    bytes += type;
    bytes.append(body, 'x');
    return bytes;
}

// The same with a 64-bit size.
std::string largeBox(const char* type, size_t body)
{
    std::uint64_t size = body + 16;
    std::string bytes { 0, 0, 0, 1 };
    bytes += type;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes += char(size >> shift);
    bytes.append(body, 'x');
    return bytes;
}

TEST(FragmentedMp4Test, PlayableLengthEndsAfterTheLastWholeFragment)
{
    const std::string head = box("ftyp", 24) + box("moov", 100);
    const std::string fragment = box("moof", 40) + box("mdat", 300);
    struct Case {
        const char* what;
        std::string bytes;
        size_t playable;
    };
    const std::vector<Case> cases {
        { "a finished file", head + fragment + fragment + box("mfra", 20), head.size() + 2 * fragment.size() + 28 },
        { "killed inside a fragment's samples", head + fragment + box("moof", 40) + box("mdat", 300).substr(0, 100),
            head.size() + fragment.size() },
        { "killed after a fragment's index", head + fragment + box("moof", 40), head.size() + fragment.size() },
        { "killed inside a box's header", head + fragment + std::string("\0\0\0", 3), head.size() + fragment.size() },
        { "the header alone", head, head.size() },
        { "no header yet", box("ftyp", 24) + box("moov", 100).substr(0, 50), 0 },
        { "samples before the header, as without fragments", box("ftyp", 24) + box("mdat", 500) + box("moov", 100), 24 + 8 + 508 + 108 },
        { "a 64-bit sized fragment", head + box("moof", 40) + largeBox("mdat", 64), head.size() + 48 + 80 },
        { "a size smaller than a header", head + fragment + box("free", 0, 3) + fragment, head.size() + fragment.size() },
        { "a last box that runs to the end of the file", head + fragment + box("mdat", 64, 0), head.size() + fragment.size() + 72 },
        { "empty", "", 0 },
    };
    test::ScopedTempHome home;
    for (const auto& c : cases) {
        auto file = home.path() / "piece.mp4";
        std::ofstream(file, std::ios::binary) << c.bytes;
        EXPECT_EQ(platform::FragmentedMp4::playableLength(file), c.playable) << c.what;
        bool cut = platform::FragmentedMp4::cutToPlayable(file);
        EXPECT_EQ(cut, c.playable > 0) << c.what;
        EXPECT_EQ(fs::file_size(file), c.playable > 0 ? c.playable : c.bytes.size()) << c.what;
    }
    EXPECT_EQ(platform::FragmentedMp4::playableLength(home.path() / "missing.mp4"), 0u);
}

} // namespace
