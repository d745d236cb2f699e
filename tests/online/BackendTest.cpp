#include "online/Backend.h"

#include <gtest/gtest.h>

TEST(Backend, JoinsHostAndPathWithExactlyOneSlash)
{
    struct Case {
        const char* host;
        const char* path;
        const char* url;
    } cases[] = {
        { "https://b.example", "storage/v1/object/public/catalog/release", "https://b.example/storage/v1/object/public/catalog/release" },
        { "https://b.example/", "/storage/v1", "https://b.example/storage/v1" },
        { "https://b.example", "/functions/v1/ai", "https://b.example/functions/v1/ai" },
        { "https://b.example//", "functions/v1/me", "https://b.example/functions/v1/me" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(online::backendURL(c.host, c.path), c.url) << c.host << " + " << c.path;
}
