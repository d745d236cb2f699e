#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class HTMLExperienceWindowController;

// The answers an app offers other apps: the objects of its manifest's
// "provides" list whose "name" is a service name. The manifest is looked at
// on every call, so a changed file is seen at once.
class ProvidedServices {
public:
    // Longest service name, in user-perceived characters.
    static constexpr std::size_t kNameLength = 60;

    // Two or more lower-case parts joined by points ("meetings.with_person"),
    // at most 60 characters.
    static bool isServiceName(std::string_view name);

    // Each service's whole entry, unchanged, in manifest order; empty when the
    // manifest or its "provides" can't be used.
    static std::vector<nlohmann::json> readProvidedServices(const std::filesystem::path& folder);
    static std::vector<nlohmann::json> readProvidedServices(const HTMLExperienceWindowController& app);
    // The first service named exactly `name`; none when there is none.
    static std::optional<nlohmann::json> findProvidedService(const std::filesystem::path& folder, std::string_view name);
    static std::optional<nlohmann::json> findProvidedService(const HTMLExperienceWindowController& app, std::string_view name);
};

} // namespace host
