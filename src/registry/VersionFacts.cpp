#include "registry/VersionFacts.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "registry/Projects.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <glib.h>
#include <string_view>
#include <vector>

namespace registry {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

} // namespace

std::filesystem::path appRepositoryFolder(const std::string& appId, const std::filesystem::path& appFolder)
{
    if (auto project = projectOfApp(appId))
        return projectFolderURL(*project);
    return appFolder;
}

std::optional<VersionFacts> daysSinceAppChange(const std::string& appId, const std::filesystem::path& appFolder,
    const GitRunner& git)
{
    return versionFactsIn(appRepositoryFolder(appId, appFolder), appFolder, core::env().loop().wallNow(), git);
}

std::optional<VersionFacts> versionFactsIn(const std::filesystem::path& repository, const std::filesystem::path& appFolder,
    std::chrono::system_clock::time_point now, const GitRunner& git)
{
    auto inRepository = appFolder.lexically_relative(repository);
    std::string path = inRepository.empty() ? appFolder.string() : inRepository.string();
    auto result = git.run({ "--literal-pathspecs", "log", "--no-show-signature", "--format=%ct", "--", path }, repository);
    if (!result.has_value())
        return std::nullopt;
    const auto& text = result.value().output;
    if (!g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::nullopt;

    std::vector<std::int64_t> times;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        std::int64_t seconds = 0;
        auto [stop, error] = std::from_chars(line.data(), line.data() + line.size(), seconds);
        if (!line.empty() && error == std::errc() && stop == line.data() + line.size())
            times.push_back(seconds);
    }
    if (times.empty())
        return std::nullopt;

    auto nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    auto age = static_cast<std::int64_t>(std::trunc(nowSeconds - static_cast<double>(times.front())));
    return VersionFacts { static_cast<std::int64_t>(times.size()), age / kSecondsPerDay };
}

} // namespace registry
